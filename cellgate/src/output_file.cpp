// SPDX-License-Identifier: Apache-2.0
#include "cellgate/output_file.hpp"

#include <cerrno>
#include <optional>
#include <system_error>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "frame/utf8_path.hpp"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cellgate {

namespace {

namespace fs = std::filesystem;

// Links nested deeper than this are a loop.
constexpr int MAX_LINKS = 40;

// The path as messages name it: as it was given, in UTF-8.
std::string shown(const fs::path& path)
{
    return frame::utf8_of(path);
}

QString native(const fs::path& path)
{
    return QString::fromStdWString(path.wstring());
}

// The file `path` leads to, through every symbolic link on the way; a link
// to nothing leads to the file it would create.
fs::path followed(const fs::path& path)
{
    fs::path at = path;
    for (int depth = 0; depth < MAX_LINKS; ++depth) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(at, error)))
            return at;
        const fs::path target = fs::read_symlink(at, error);
        if (error)
            throw OutputError(shown(path) + ": the link cannot be read (" + error.message() + ")");
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    throw OutputError(shown(path) + ": too many levels of symbolic links");
}

// Why the bytes written to `file` could not be brought to the disk; nothing
// once they are there.
std::optional<std::string> sync_failure(QFileDevice& file)
{
#ifdef _WIN32
    if (::_commit(file.handle()) == 0)
        return std::nullopt;
#else
    if (::fsync(file.handle()) == 0)
        return std::nullopt;
#endif
    return std::generic_category().message(errno);
}

}  // namespace

OutputError::OutputError(const std::string& message) : Error(message) {}
OutputError::~OutputError() = default;

struct OutputFile::Impl {
    fs::path path;
    fs::path target;
    std::optional<QSaveFile> replaced;  // a regular file, or a new one
};

OutputFile::OutputFile(const fs::path& path) : impl_(std::make_unique<Impl>())
{
    impl_->path = path;
    impl_->target = followed(path);
    std::error_code error;
    const fs::file_status status = fs::status(impl_->target, error);
    if (fs::is_directory(status))
        throw OutputError(shown(path) + ": is a folder, not a file");
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        // A device or a FIFO: replacing it with a file would break whatever
        // else uses it, so it is written as it stands.
        if (!QFileInfo(native(impl_->target)).isWritable())
            throw OutputError(shown(path) + ": cannot be written (permission denied)");
        return;
    }
    QSaveFile& file = impl_->replaced.emplace(native(impl_->target));
    if (!file.open(QIODevice::WriteOnly))
        throw OutputError(shown(path) + ": cannot be written (" + file.errorString().toStdString() + ")");
}

OutputFile::~OutputFile()
{
    if (impl_->replaced && impl_->replaced->isOpen())
        impl_->replaced->cancelWriting();
}

void OutputFile::commit(std::string_view bytes)
{
    const auto size = static_cast<qint64>(bytes.size());
    if (impl_->replaced) {
        // Each step is checked before the file takes the name: QSaveFile
        // would rename a file whose last bytes the disk refused at its flush,
        // and it does not look at the sync at all. A failure leaves the old
        // file as it was; the temporary one goes with the object.
        QSaveFile& file = *impl_->replaced;
        const auto failed = [this](const std::string& reason) {
            throw OutputError(shown(impl_->path) + ": write failed (" + reason + ")");
        };
        if (file.write(bytes.data(), size) != size || !file.flush())
            failed(file.errorString().toStdString());
        if (const std::optional<std::string> reason = sync_failure(file))
            failed(*reason);
        if (!file.commit())
            failed(file.errorString().toStdString());
        return;
    }
    QFile file(native(impl_->target));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), size) != size || !file.flush())
        throw OutputError(shown(impl_->path) + ": write failed (" + file.errorString().toStdString() + ")");
}

const fs::path& OutputFile::path() const
{
    return impl_->path;
}

}  // namespace cellgate
