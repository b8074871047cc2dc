/*
 * Splits scenario text into steps and tokens, and writes texts back in the same quoted form.
 * parseScenario reads the source one newline-delimited line at a time, skips blank and '#' lines,
 * and turns each remaining line into a Step of bare or quoted tokens. At the first syntax error it
 * returns the steps gathered so far, with the error and its line number. quote produces the
 * escapes that the quoted-token reader decodes, so parsing a quoted result gives back the original
 * text.
 */
#include "sim/scenario.h"

namespace vmkt::sim {

namespace {

// '\n' is left out because lines are already split on it.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

ParseResult parseScenario(std::string_view source) {
    ParseResult result;
    int lineNo = 0;
    std::size_t pos = 0;
    // The loop ends only through the breaks on the last line; using <= means an empty source, or
    // the empty line after a trailing newline, is still read once and then ends the loop.
    while (pos <= source.size()) {
        std::size_t eol = source.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = source.size();
        const std::string_view line = source.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;

        Step step;
        step.line = lineNo;
        std::size_t i = 0;
        while (i < line.size() && isBlank(line[i]))
            ++i;
        // A '#' starts a comment only as the first non-blank character; later on a line it is part
        // of a token.
        if (i == line.size() || line[i] == '#') {
            if (eol == source.size())
                break;
            continue;
        }
        while (i < line.size()) {
            if (isBlank(line[i])) {
                ++i;
                continue;
            }
            Token token;
            if (line[i] == '"') {
                token.quoted = true;
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    const char c = line[i++];
                    if (c == '"') {
                        closed = true;
                        break;
                    }
                    if (c != '\\') {
                        token.text += c;
                        continue;
                    }
                    // A backslash as the last character leaves closed false, so it is reported as
                    // unterminated text.
                    if (i == line.size())
                        break;
                    const char e = line[i++];
                    switch (e) {
                    case '"':
                    case '\\':
                        token.text += e;
                        break;
                    case 'r':
                        token.text += '\r';
                        break;
                    case 'n':
                        token.text += '\n';
                        break;
                    case 't':
                        token.text += '\t';
                        break;
                    default:
                        // Not an escape: the backslash and the character
                        // after it stand for themselves, so that a Windows
                        // path reads as written.
                        token.text += '\\';
                        token.text += e;
                    }
                }
                if (!closed) {
                    result.errorLine = lineNo;
                    result.error = "unterminated text";
                    return result;
                }
                // For example "a"b is rejected, while a"b" is one bare token that keeps its
                // quotes.
                if (i < line.size() && !isBlank(line[i])) {
                    result.errorLine = lineNo;
                    result.error = "text must be followed by a blank";
                    return result;
                }
            } else {
                // Bare tokens take quotes and backslashes literally and end only at a blank.
                while (i < line.size() && !isBlank(line[i]))
                    token.text += line[i++];
            }
            step.tokens.push_back(std::move(token));
        }
        // Every stored step has at least one token, because blank and comment lines never reach
        // this point.
        result.steps.push_back(std::move(step));
        if (eol == source.size())
            break;
    }
    return result;
}

// Only the five escaped characters change; for example a\b becomes "a\\b", which parses back to
// a\b.
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

} // namespace vmkt::sim
