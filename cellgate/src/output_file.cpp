#include "cellgate/output_file.hpp"

#include <optional>
#include <system_error>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace cellgate {

namespace {

namespace fs = std::filesystem;

// Links nested deeper than this are a loop.
constexpr int MAX_LINKS = 40;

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
            throw OutputError(path.string() + ": the link cannot be read (" + error.message() + ")");
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    throw OutputError(path.string() + ": too many levels of symbolic links");
}

}  // namespace

OutputError::OutputError(const std::string& message) : tellwire::Error(message) {}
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
        throw OutputError(path.string() + ": is a folder, not a file");
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        // A device or a FIFO: replacing it with a file would break whatever
        // else uses it, so it is written as it stands.
        if (!QFileInfo(native(impl_->target)).isWritable())
            throw OutputError(path.string() + ": cannot be written (permission denied)");
        return;
    }
    QSaveFile& file = impl_->replaced.emplace(native(impl_->target));
    if (!file.open(QIODevice::WriteOnly))
        throw OutputError(path.string() + ": cannot be written (" + file.errorString().toStdString() + ")");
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
        QSaveFile& file = *impl_->replaced;
        if (file.write(bytes.data(), size) != size || !file.commit())
            throw OutputError(impl_->path.string() + ": write failed (" + file.errorString().toStdString() + ")");
        return;
    }
    QFile file(native(impl_->target));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), size) != size || !file.flush())
        throw OutputError(impl_->path.string() + ": write failed (" + file.errorString().toStdString() + ")");
}

const fs::path& OutputFile::path() const
{
    return impl_->path;
}

}  // namespace cellgate
