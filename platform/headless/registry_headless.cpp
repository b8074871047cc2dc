/*
 * Keeps an in-memory registry as two maps of keys, one for the current user and one for any other
 * root, each keyed by the key's path with ASCII letters folded to lower case, each key holding its
 * values by folded name. Writes go through create, which also makes every ancestor key; reads go
 * through lookup, which never creates. The Registry overrides check the per-root denial flag, and
 * writeText counts its writes, while putText, putOther and remove change the store directly with
 * neither.
 */
#include "platform/headless/registry_headless.h"

#include <algorithm>

namespace vmkt {

// Only A to Z are lowered; every other byte, including the bytes of UTF-8 sequences, is left
// alone, so "Run" and "RUN" match but non-ASCII names still differ by case.
std::string HeadlessRegistry::fold(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

HeadlessRegistry::Key& HeadlessRegistry::create(RegRoot root, const std::string& key) {
    // Every key above it comes into being too.
    auto& keys = keys_[index(root)];
    // Each backslash ends a parent path: for "A\B\C" the keys "a" and "a\b" are made before
    // "a\b\c" is returned. operator[] leaves keys that already exist, and their values, untouched.
    for (std::size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1))
        keys[fold(key.substr(0, at))];
    return keys[fold(key)];
}

const HeadlessRegistry::Key* HeadlessRegistry::lookup(RegRoot root, const std::string& key) const {
    const auto& keys = keys_[index(root)];
    const auto it = keys.find(fold(key));
    return it == keys.end() ? nullptr : &it->second;
}

std::optional<std::string> HeadlessRegistry::readText(RegRoot root, const std::string& key,
                                                      const std::string& name) {
    return storedText(root, key, name);
}

bool HeadlessRegistry::writeText(RegRoot root, const std::string& key, const std::string& name,
                                 const std::string& text) {
    // A denied root refuses the write before any key is created, so a refused write leaves no
    // trace and is not counted.
    if (denied_[index(root)])
        return false;
    putText(root, key, name, text);
    ++writes_;
    return true;
}

bool HeadlessRegistry::deleteValue(RegRoot root, const std::string& key, const std::string& name) {
    if (denied_[index(root)])
        return false;
    auto& keys = keys_[index(root)];
    const auto k = keys.find(fold(key));
    if (k == keys.end())
        return false;
    // False both for a missing key and for a name the key lacks; the key itself stays even when
    // its last value goes.
    return k->second.values.erase(fold(name)) > 0;
}

bool HeadlessRegistry::deleteKey(RegRoot root, const std::string& key) {
    if (denied_[index(root)] || key.empty())
        return false;
    auto& keys = keys_[index(root)];
    const std::string folded = fold(key);
    const auto it = keys.find(folded);
    if (it == keys.end())
        return false;
    // The trailing backslash keeps siblings apart: deleting "a\b" is refused while "a\b\c" exists,
    // but not because of "a\bc".
    const std::string prefix = folded + "\\";
    const bool hasSubkeys = std::any_of(keys.begin(), keys.end(), [&](const auto& entry) {
        return entry.first.compare(0, prefix.size(), prefix) == 0;
    });
    if (hasSubkeys)
        return false;
    keys.erase(it);
    return true;
}

void HeadlessRegistry::putOther(RegRoot root, const std::string& key, const std::string& name) {
    // Marked as not a string with empty text, so readText and storedText give nothing for it while
    // valueNames still lists it.
    create(root, key).values[fold(name)] = Value{name, false, {}};
}

void HeadlessRegistry::putText(RegRoot root, const std::string& key, const std::string& name,
                               const std::string& text) {
    Key& k = create(root, key);
    // A rewrite also turns a value stored by putOther back into a string value.
    auto it = k.values.find(fold(name));
    if (it != k.values.end())
        it->second = Value{it->second.name, true, text}; // the name keeps its first spelling
    else
        k.values[fold(name)] = Value{name, true, text};
}

void HeadlessRegistry::remove(RegRoot root, const std::string& key, const std::string& name) {
    auto& keys = keys_[index(root)];
    // Unlike deleteValue, ignores the denial flag and does not report whether anything was there.
    const auto k = keys.find(fold(key));
    if (k != keys.end())
        k->second.values.erase(fold(name));
}

bool HeadlessRegistry::keyExists(RegRoot root, const std::string& key) const {
    return lookup(root, key) != nullptr;
}

std::vector<std::string> HeadlessRegistry::valueNames(RegRoot root, const std::string& key) const {
    std::vector<std::string> names;
    // Sorting the stored spellings can reorder the map's folded order: names "a" and "B" sit in
    // the map as a, b but come back as B, a.
    if (const Key* k = lookup(root, key))
        for (const auto& [folded, value] : k->values)
            names.push_back(value.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> HeadlessRegistry::storedText(RegRoot root, const std::string& key,
                                                        const std::string& name) const {
    const Key* k = lookup(root, key);
    if (!k)
        return std::nullopt;
    const auto it = k->values.find(fold(name));
    // A value of another type reads as absent, the same as a missing one.
    if (it == k->values.end() || !it->second.isString)
        return std::nullopt;
    return it->second.text;
}

} // namespace vmkt
