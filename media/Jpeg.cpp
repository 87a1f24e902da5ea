#include "media/Jpeg.h"

#include <turbojpeg.h>

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>
#include <memory>

namespace hetong::media {

namespace {

// A decoded picture larger than this is refused rather than risking the process.
constexpr qint64 kMaxDecodedBytes = qint64(512) << 20;

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr int kPixelFormat = TJPF_BGRX;  // the memory layout of QImage::Format_RGB32
#else
constexpr int kPixelFormat = TJPF_XRGB;
#endif

struct TjHandle {
    explicit TjHandle(tjhandle h) : handle(h) {}
    ~TjHandle() {
        if (handle) {
            tjDestroy(handle);
        }
    }
    TjHandle(const TjHandle&) = delete;
    TjHandle& operator=(const TjHandle&) = delete;
    tjhandle handle;
};

// The EXIF orientation, read from the header only.
QImageIOHandler::Transformations orientation(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.transformation();
}

// The same steps as Qt's own reader takes for an EXIF orientation.
QImage turnUpright(const QImage& image, QImageIOHandler::Transformations t) {
    if (t == QImageIOHandler::TransformationNone) {
        return image;
    }
    if (t == QImageIOHandler::TransformationRotate270) {
        return image.transformed(QTransform().rotate(270));
    }
    QImage out = image.mirrored(t & QImageIOHandler::TransformationMirror,
                                t & QImageIOHandler::TransformationFlip);
    if (t & QImageIOHandler::TransformationRotate90) {
        out = out.transformed(QTransform().rotate(90));
    }
    return out;
}

// The smallest of the scales 1/2, 1/4 and 1/8 whose result still covers `needed` in both
// directions; full size when none does. (The decoder's other scales, such as 3/8, skip the
// fast paths and cost more than they save.)
tjscalingfactor chooseScale(int width, int height, QSize needed) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    tjscalingfactor best{1, 1};
    qint64 bestArea = qint64(width) * height;
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num != 1 || (f.denom != 2 && f.denom != 4 && f.denom != 8)) {
            continue;
        }
        const int w = TJSCALED(width, f);
        const int h = TJSCALED(height, f);
        if (w >= needed.width() && h >= needed.height() && qint64(w) * h < bestArea) {
            best = f;
            bestArea = qint64(w) * h;
        }
    }
    return best;
}

// Every scan of a progressive picture passes over all of it, so a small file of thousands of
// scans takes minutes; the decoder stops such a picture at its 501st scan.
constexpr int kDecodeFlags = TJFLAG_LIMITSCANS;

// Whether the decoder holds the whole picture's coefficients while it reads: a progressive
// picture, or one whose first scan holds fewer components than the frame (more scans
// follow). Read from the segments before the first scan; false where they can't be read.
bool heldWhole(const QByteArray& bytes) {
    const auto byte = [&bytes](qsizetype i) { return int(uchar(bytes.at(i))); };
    qsizetype at = 2;  // after the start of image
    int frameComponents = 0;
    bool progressive = false;
    while (at + 4 <= bytes.size()) {
        if (byte(at) != 0xFF) {
            return false;
        }
        const int marker = byte(at + 1);
        if (marker == 0xFF) {  // a fill byte
            ++at;
            continue;
        }
        const int length = (byte(at + 2) << 8) | byte(at + 3);
        if (length < 2 || at + 2 + length > bytes.size()) {
            return false;
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && length >= 8) {
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            frameComponents = byte(at + 9);
        } else if (marker == 0xDA) {
            return progressive || (length >= 3 && byte(at + 4) < frameComponents);
        }
        at += 2 + length;
    }
    return false;
}

int components(int colourspace) {
    switch (colourspace) {
        case TJCS_GRAY:
            return 1;
        case TJCS_CMYK:
        case TJCS_YCCK:
            return 4;
        default:
            return 3;
    }
}

// A failed decode: a warning about data that ends early means a cut-off file; other warnings
// (stray bytes between segments, common in camera files) leave a usable picture.
bool decodeFailed(tjhandle handle) {
    const QByteArray why = tjGetErrorStr2(handle);
    if (why.contains("remature end")) {
        throw PictureError(PictureError::Truncated);
    }
    if (why.contains("more than") && why.contains("scans")) {
        throw PictureError(PictureError::TooManyScans);
    }
    return tjGetErrorCode(handle) != TJERR_WARNING;
}

// Adobe's convention, which CMYK JPEGs follow: the stored values are inverted.
void cmykToRgb(const uchar* cmyk, QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* in = cmyk + qsizetype(y) * image.width() * 4;
        for (int x = 0; x < image.width(); ++x, in += 4) {
            const int k = in[3];
            out[x] = qRgb(in[0] * k / 255, in[1] * k / 255, in[2] * k / 255);
        }
    }
}

}  // namespace

PictureError::PictureError(Reason reason) : std::runtime_error("picture error"), reason_(reason) {}

QImage decodeJpeg(const QByteArray& bytes, QSize size) {
    TjHandle tj(tjInitDecompress());
    if (!tj.handle) {
        throw std::bad_alloc();
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto length = static_cast<unsigned long>(bytes.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (bytes.isEmpty() || tjDecompressHeader3(tj.handle, data, length, &width, &height,
                                               &subsampling, &colourspace) != 0) {
        throw PictureError(PictureError::NotJpeg);
    }
    const QImageIOHandler::Transformations t = orientation(bytes);
    const bool turned = t & QImageIOHandler::TransformationRotate90;
    const QSize needed = !size.isValid() ? QSize(width, height) : turned ? size.transposed() : size;
    const tjscalingfactor scale = chooseScale(width, height, needed);
    const int w = TJSCALED(width, scale);
    const int h = TJSCALED(height, scale);
    // A picture held whole costs two bytes a sample at its full size, whatever size it is
    // decoded to.
    if (qint64(w) * h * 4 > kMaxDecodedBytes ||
        qint64(needed.width()) * needed.height() * 4 > kMaxDecodedBytes ||
        (heldWhole(bytes) &&
         qint64(width) * height * 2 * components(colourspace) > kMaxDecodedBytes)) {
        throw PictureError(PictureError::TooLarge);
    }
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull()) {
        throw PictureError(PictureError::TooLarge);
    }
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
        QByteArray cmyk(qsizetype(w) * h * 4, Qt::Uninitialized);
        if (tjDecompress2(tj.handle, data, length, reinterpret_cast<uchar*>(cmyk.data()), w, w * 4,
                          h, TJPF_CMYK, kDecodeFlags) != 0 &&
            decodeFailed(tj.handle)) {
            throw PictureError(PictureError::NotJpeg);
        }
        cmykToRgb(reinterpret_cast<const uchar*>(cmyk.constData()), image);
    } else if (tjDecompress2(tj.handle, data, length, image.bits(), w, int(image.bytesPerLine()), h,
                             kPixelFormat, kDecodeFlags) != 0 &&
               decodeFailed(tj.handle)) {
        throw PictureError(PictureError::NotJpeg);
    }
    if (image.size() != needed) {
        image = image.scaled(needed, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return turnUpright(image, t);
}

QByteArray encodeJpeg(const QImage& image, int quality) {
    const QImage rgb = image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    TjHandle tj(tjInitCompress());
    if (!tj.handle) {
        throw std::bad_alloc();
    }
    unsigned char* out = nullptr;
    unsigned long length = 0;
    if (tjCompress2(tj.handle, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                    kPixelFormat, &out, &length, TJSAMP_420, quality, 0) != 0) {
        tjFree(out);
        throw PictureError(PictureError::TooLarge);
    }
    QByteArray result(reinterpret_cast<const char*>(out), qsizetype(length));
    tjFree(out);
    return result;
}

AttachmentPictures makeAttachmentPictures(const QByteArray& jpeg, int width, int height) {
    const QImage picture = decodeJpeg(jpeg, QSize(width, height));
    const QSize thumbnail((width + 9) / 10, (height + 9) / 10);
    const QImage small = picture.scaled(thumbnail, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {encodeJpeg(picture, 90), encodeJpeg(small, 40)};
}

}  // namespace hetong::media
