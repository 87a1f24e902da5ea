/*
 * Turns a file name into the bytes of a 32 x 32 icon. The extension gives a MIME type, the type
 * gives a cache key, and on a miss the theme's picture is scaled, or a page drawn, and encoded as
 * ICO. The cache is a plain static without a lock and the theme's pictures pass through QPixmap,
 * so calls belong on the GUI thread.
 */
#include "platform/FileIcons.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

namespace hetong {

namespace {

constexpr int kIconSize = 32;

// Without a desktop session (offscreen, Xvfb) Qt knows no theme: use the one that is
// installed with the program's packages.
void useInstalledTheme() {
    // Initialising a static from the lambda makes the theme setup run once, however many icons are
    // asked for.
    static const bool done = [] {
        const QString system = QStringLiteral("/usr/share/icons");
        if (!QIcon::themeSearchPaths().contains(system) && QDir(system).exists()) {
            QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << system);
        }
        const QString theme = QIcon::themeName();
        // hicolor is the bare fallback theme of the desktop standard, so having only that counts
        // as having no theme.
        if (theme.isEmpty() || theme == QLatin1String("hicolor")) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        }
        return true;
    }();
    Q_UNUSED(done);
}

// A plain white page with a folded corner and the name's extension on it.
QImage drawnPage(const QString& suffix) {
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    // Half-pixel coordinates centre the 1-pixel pen on whole pixels, which keeps the outline sharp
    // under antialiasing.
    page.moveTo(6.5, 1.5);
    page.lineTo(20.5, 1.5);
    page.lineTo(26.5, 7.5);
    page.lineTo(26.5, 30.5);
    page.lineTo(6.5, 30.5);
    page.closeSubpath();
    p.setPen(QPen(QColor(0x77, 0x77, 0x77), 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.drawLine(QPointF(20.5, 1.5), QPointF(20.5, 7.5));
    p.drawLine(QPointF(20.5, 7.5), QPointF(26.5, 7.5));
    if (!suffix.isEmpty()) {
        QFont font;
        font.setPixelSize(7);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x33, 0x55, 0x99));
        // The page is 20 pixels wide, so the text is cut to four characters: "markdown" prints as
        // MARK.
        p.drawText(QRect(6, 16, 21, 10), Qt::AlignCenter, suffix.left(4).toUpper());
    }
    return image;
}

// Returns empty bytes when Qt can't write the ICO format.
QByteArray asIco(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    if (!writer.write(image)) {
        return QByteArray();
    }
    return bytes;
}

}  // namespace

QByteArray fileTypeIcon(const QString& fileName) {
    useInstalledTheme();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const QString suffix = QFileInfo(fileName).suffix();
    // One lookup per type: a batch of files of one kind costs one drawing.
    static QHash<QString, QByteArray> cache;
    // Unknown types are told apart by extension, since the drawn page prints it: "a.XYZ" and
    // "b.xyz" share the key "?xyz".
    const QString key = type.isDefault() ? QStringLiteral("?") + suffix.toLower() : type.name();
    if (const auto hit = cache.constFind(key); hit != cache.cend()) {
        return *hit;
    }
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) {
        icon = QIcon::fromTheme(type.genericIconName());
    }
    QImage image;
    if (!icon.isNull()) {
        // A theme may hold only a smaller picture; one of 24 x 24 is scaled up to 32 x 32.
        image = icon.pixmap(kIconSize, kIconSize)
                    .toImage()
                    .scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
    }
    // Scaling keeps proportions, so a 16 x 32 picture stays 16 wide and is replaced by the drawn
    // page.
    if (image.isNull() || image.width() != kIconSize) {
        image = drawnPage(suffix);
    }
    const QByteArray ico = asIco(image);
    cache.insert(key, ico);
    return ico;
}

}  // namespace hetong
