/*
 * Builds a QIcon backed by a custom engine that holds its own pixmaps. The engine keeps the given
 * pixmaps sorted by width. Its pixmap method picks the smallest one covering the asked size, or
 * else the largest, and scales it down to fit while keeping the aspect ratio. It then lets the
 * style restyle modes other than Normal and memoizes the result per width, height and mode. paint
 * and actualSize go through the same choice, and iconOfPixmaps drops null pixmaps before handing
 * them over.
 */
#include "ui/qt/program_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace vmkt {
namespace {

class OwnPixmapsEngine final : public QIconEngine {
public:
    explicit OwnPixmapsEngine(QList<QPixmap> drawn) : drawn_(std::move(drawn)) {
        // Ascending width order lets nearest stop at the first match and take last() as the
        // largest.
        std::sort(drawn_.begin(), drawn_.end(),
                  [](const QPixmap& a, const QPixmap& b) { return a.width() < b.width(); });
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // For example, with drawn 16, 32 and 48 square: asked 24x24, nearest gives the 32 and
        // fitted scales it to 24x24; asked 64x64, the 48 comes back unscaled.
        if (drawn_.isEmpty() || size.isEmpty())
            return {};
        // The state is not part of the key, so both states get the same pixmap.
        const Key key{size.width(), size.height(), mode};
        if (const auto it = made_.find(key); it != made_.end())
            return it->second;
        QPixmap pm = nearest(size);
        if (const QSize fit = fitted(pm, size); fit != pm.size())
            pm = pm.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal) {
            // The look of a disabled or selected icon is the style's.
            QStyleOption option;
            option.palette = QApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        // Stored after restyling, so each mode's look is computed once per size.
        made_.emplace(key, pm);
        return pm;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // Sizes are requested in device pixels: a 16x16 rect at ratio 2 asks for 32x32, and
        // setting the ratio back makes it draw as 16x16 logical pixels, centred in the rect.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        if (pm.isNull())
            return;
        pm.setDevicePixelRatio(ratio);
        const QSizeF shown = pm.deviceIndependentSize();
        const QPointF at(rect.x() + (rect.width() - shown.width()) / 2,
                         rect.y() + (rect.height() - shown.height()) / 2);
        painter->drawPixmap(at, pm);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        return drawn_.isEmpty() ? QSize() : fitted(nearest(size), size);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const QPixmap& pm : drawn_)
            sizes.append(pm.size());
        return sizes;
    }

    QString key() const override { return QStringLiteral("vmkt-own-pixmaps"); }
    // The copy takes the cache along with the drawn pixmaps.
    QIconEngine* clone() const override { return new OwnPixmapsEngine(*this); }
    bool isNull() override { return drawn_.isEmpty(); }

private:
    using Key = std::tuple<int, int, int>;

    // The size a drawn pixmap is shown at in a box: scaled down to fit it,
    // never up.
    static QSize fitted(const QPixmap& pm, const QSize& box) {
        if (pm.width() > box.width() || pm.height() > box.height())
            return pm.size().scaled(box, Qt::KeepAspectRatio);
        return pm.size();
    }

    // The smallest drawn pixmap that covers the size, else the largest.
    const QPixmap& nearest(const QSize& size) const {
        for (const QPixmap& pm : drawn_)
            if (pm.width() >= size.width() && pm.height() >= size.height())
                return pm;
        // Callers check drawn_ for emptiness first, so last() always has an element here.
        return drawn_.last();
    }

    QList<QPixmap> drawn_;
    std::map<Key, QPixmap> made_;
};

} // namespace

QIcon iconOfPixmaps(const QList<QPixmap>& sizes) {
    // Null pixmaps are dropped so that isNull reports an icon with nothing usable as null.
    QList<QPixmap> drawn;
    for (const QPixmap& pm : sizes)
        if (!pm.isNull())
            drawn.append(pm);
    return QIcon(new OwnPixmapsEngine(std::move(drawn)));
}

} // namespace vmkt
