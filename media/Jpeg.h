#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <stdexcept>

namespace hetong::media {

// Why a picture could not be made.
class PictureError : public std::runtime_error {
public:
    enum Reason {
        NotJpeg,       // not a JPEG picture at all, or damaged beyond decoding
        Truncated,     // the data ends before the picture does
        TooLarge,      // decoding or drawing it would take more memory than is sensible
        TooManyScans,  // a progressive picture of so many scans that decoding takes minutes
    };
    explicit PictureError(Reason reason);
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// Decodes a JPEG picture, turned upright by its EXIF orientation. With a valid `size` the
// result is drawn to exactly that size (proportions not kept) from a decode at the smallest
// reduced scale that still covers it, so a large photo is never decoded in full. Progressive,
// greyscale and CMYK pictures work; a progressive picture of more than 500 scans is refused
// (each scan passes over the whole picture). Throws PictureError. Safe on any thread.
QImage decodeJpeg(const QByteArray& bytes, QSize size = QSize());

// Encodes a picture as a baseline JFIF JPEG at the given quality (1 to 100).
QByteArray encodeJpeg(const QImage& image, int quality);

// The two pictures of a stored photo: the picture drawn to W x H at quality 90 and its
// thumbnail of ceil(W/10) x ceil(H/10) at quality 40.
struct AttachmentPictures {
    QByteArray picture;
    QByteArray thumbnail;
};
AttachmentPictures makeAttachmentPictures(const QByteArray& jpeg, int width, int height);

}  // namespace hetong::media
