/*
 * Decodes images for the page and keeps them in a ResourceTable, so that the page holds only a
 * number for each. The three creating commands end in one lambda that fixes the pixel format,
 * stores the image and replies with its number; the reading commands look that number up again.
 * ResourcesModule, also here, gives an entry up, and until then or until the table is cleared the
 * image stays in memory.
 */
#include <QFile>
#include <QJsonArray>

#include "bridge/modules.h"

namespace zelto {

namespace {

QJsonObject sizeOf(const QImage& image) {
  return {{QStringLiteral("width"), image.width()}, {QStringLiteral("height"), image.height()}};
}

QByteArray bytesArgument(const Args& args, const QString& key) {
  const QJsonArray array = args.array(key);
  QByteArray bytes;
  bytes.reserve(array.size());
  for (const auto& v : array) {
    // The default of -1 makes a non-number fail the range test too. The range is tested before the
    // cast to int: 255 passes, while 256, -1 and 1.5 are refused.
    const double d = v.toDouble(-1);
    if (!v.isDouble() || d < 0 || d > 255 || d != static_cast<int>(d)) {
      args.fail(key, QStringLiteral("expected an array of bytes"));
    }
    bytes.append(static_cast<char>(static_cast<int>(d)));
  }
  return bytes;
}

// The reference points into an object that the table's own shared_ptr keeps alive, so it must not
// be used after that number is closed or the table cleared.
const ResourceTable::Image& imageResource(const ResourceTable& resources, const Args& args) {
  const qint64 rid = args.integer(QStringLiteral("rid"));
  const auto* image = resources.image(rid);
  if (!image) throw CommandError(QStringLiteral("resource %1 not found").arg(rid).toStdString());
  return *image;
}

}  // namespace

QImage decodeRgbaImage(const Args& args) {
  const qint64 width = args.integer(QStringLiteral("width"));
  const qint64 height = args.integer(QStringLiteral("height"));
  // Both sides are bounded before they are multiplied, so the largest product is 4096 × 4096 × 4 =
  // 67108864 bytes and the casts to int below lose nothing.
  if (width <= 0 || width > 4096)
    args.fail(QStringLiteral("width"), QStringLiteral("expected 1 to 4096 pixels"));
  if (height <= 0 || height > 4096)
    args.fail(QStringLiteral("height"), QStringLiteral("expected 1 to 4096 pixels"));
  const QByteArray rgba = bytesArgument(args, QStringLiteral("rgba"));
  if (rgba.size() != width * height * 4) {
    args.fail(QStringLiteral("rgba"), QStringLiteral("expected width × height × 4 bytes"));
  }
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
  for (int y = 0; y < image.height(); ++y) {
    // Copies row by row because QImage decides where each scan line starts. With width 2, row 1 is
    // read from byte 8 of the input.
    std::memcpy(image.scanLine(y), rgba.constData() + static_cast<qsizetype>(y) * width * 4, width * 4);
  }
  return image;
}

QStringList ImageModule::commands() const {
  return {QStringLiteral("new"), QStringLiteral("from_bytes"), QStringLiteral("from_path"),
          QStringLiteral("rgba"), QStringLiteral("size")};
}

void ImageModule::invoke(const CallContext&, const QString& command, const Args& args, const Reply& reply) {
  // Converting here lets "rgba" read four bytes per pixel in R, G, B, A order, whatever format the
  // decoder produced.
  auto added = [&](QImage image) {
    reply(CommandResult::success(
        static_cast<double>(resources_.addImage(image.convertToFormat(QImage::Format_RGBA8888)))));
  };
  if (command == QLatin1String("new")) {
    added(decodeRgbaImage(args));
  } else if (command == QLatin1String("from_bytes")) {
    QImage image = QImage::fromData(bytesArgument(args, QStringLiteral("bytes")));
    if (image.isNull()) throw CommandError("the bytes are not an image in a known format");
    added(image);
  } else if (command == QLatin1String("from_path")) {
    const QString path = args.string(QStringLiteral("path"));
    QImage image(path);
    if (image.isNull())
      throw CommandError(QStringLiteral("could not read an image from %1").arg(path).toStdString());
    added(image);
  } else if (command == QLatin1String("rgba")) {
    const QImage& image = imageResource(resources_, args).image;
    QJsonArray bytes;
    for (int y = 0; y < image.height(); ++y) {
      const uchar* line = image.constScanLine(y);
      for (int x = 0; x < image.width() * 4; ++x) bytes.append(line[x]);
    }
    reply(CommandResult::success(bytes));
  } else {  // size
    reply(CommandResult::success(sizeOf(imageResource(resources_, args).image)));
  }
}

// The command name is ignored because "close" is the only one listed. Closing works for any kind
// of resource, and closing the same number twice fails the second time.
void ResourcesModule::invoke(const CallContext&, const QString&, const Args& args, const Reply& reply) {
  const qint64 rid = args.integer(QStringLiteral("rid"));
  if (!resources_.close(rid))
    throw CommandError(QStringLiteral("resource %1 not found").arg(rid).toStdString());
  reply(CommandResult::success());
}

}  // namespace zelto
