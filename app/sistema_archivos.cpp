/*
 * File operations for reading and filing documents, with each failure turned into an ErrorArchivo
 * carrying a Spanish message. A POSIX branch and a Windows branch define the same functions.
 * Reading opens only regular files. Writing goes through a hidden temporary made in the
 * destination folder, which the caller either moves into place with renombrar_sin_reemplazar,
 * which never overwrites an existing name, or removes with descartar.
 */
#include "app/sistema_archivos.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#include <QTemporaryFile>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessivo::archivos {

namespace {

// Keeps the errno in the exception along with its Spanish phrase, so callers can test the cause
// and still show the message.
[[noreturn]] void fallo_sistema(int errnum) {
    throw ErrorArchivo(ErrorArchivo::Tipo::Sistema, texto_error_sistema(errnum), errnum);
}

// Thrown for a path that exists but is not a regular file, such as a directory, FIFO or device.
[[noreturn]] void no_es_normal() { throw ErrorArchivo(ErrorArchivo::Tipo::Especial, NO_ES_ARCHIVO_NORMAL); }

}  // namespace

// EDQUOT sits under #ifdef because not every platform defines it; values not listed fall through
// to strerror.
QString texto_error_sistema(int errnum) {
    switch (errnum) {
    case ENOSPC: return QStringLiteral("no queda espacio en el disco");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral("se acabó la cuota de disco del usuario");
#endif
    case EFBIG: return QStringLiteral("el archivo es demasiado grande para el disco");
    case EACCES:
    case EPERM: return QStringLiteral("no hay permiso para usar el archivo");
    case EROFS: return QStringLiteral("el disco es de solo lectura");
    case ENOENT: return QStringLiteral("no existe el archivo o la carpeta");
    case ENOTDIR: return QStringLiteral("una parte de la ruta no es una carpeta");
    case EISDIR: return QStringLiteral("es una carpeta, no un archivo");
    case EEXIST: return QStringLiteral("ya existe un archivo con ese nombre");
    case ENAMETOOLONG: return QStringLiteral("el nombre o la ruta es demasiado largo");
    case ELOOP: return QStringLiteral("la ruta tiene demasiados enlaces simbólicos");
    case EIO: return QStringLiteral("falló la lectura o escritura en el disco");
    case EMFILE:
    case ENFILE: return QStringLiteral("hay demasiados archivos abiertos");
    case ENOMEM: return QStringLiteral("no hay memoria suficiente");
    case EXDEV: return QStringLiteral("el origen y el destino están en discos distintos");
    case EBUSY:
    case ETXTBSY: return QStringLiteral("el archivo está en uso");
    default: break;
    }
    // The C library's text is in the local 8-bit encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(errnum));
}

#ifndef Q_OS_WIN

namespace {

// Encodes with Qt's file-name encoding, so the bytes handed to the system calls match what QFile
// itself would use.
QByteArray nativo(const QString& ruta) { return QFile::encodeName(ruta); }

// Closes a descriptor on every way out.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Gives up ownership so the destructor no longer closes the descriptor; used before handing it
    // to QFile or closing it by hand.
    int soltar() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// A new temporary file in `carpeta`, hidden and without the ".pdf" ending,
// so that nothing that lists documents ever takes it for one.
std::pair<int, QString> crear_temporal(const QString& carpeta) {
    // With a suffix length of 4, mkostemps keeps ".tmp" and fills only the six X before it;
    // O_CLOEXEC keeps the descriptor out of child processes.
    QByteArray plantilla = nativo(QDir(carpeta).filePath(QStringLiteral(".tessivo-XXXXXX.tmp")));
    const int fd = ::mkostemps(plantilla.data(), 4, O_CLOEXEC);
    if (fd < 0) fallo_sistema(errno);
    return {fd, QFile::decodeName(plantilla)};
}

// Writes everything or fails with errno set.
bool escribir_todo(int fd, const char* datos, qint64 n) {
    // write may take fewer bytes than asked, so the loop advances by what was written; an
    // interrupted call is retried.
    while (n > 0) {
        const ssize_t k = ::write(fd, datos, size_t(n));
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        datos += k;
        n -= k;
    }
    return true;
}

// Closes the temporary, removing it and throwing when any step failed.
void cerrar_temporal(Descriptor& fd, const QString& ruta, int errnum) {
    // soltar first, so the Descriptor does not close a second time; a close error is kept only
    // when no earlier error exists, so the first cause is the one reported.
    if (::close(fd.soltar()) != 0 && errnum == 0) errnum = errno;
    if (errnum != 0) {
        // Removed before throwing, so a failed copy leaves no temporary behind.
        descartar(ruta);
        fallo_sistema(errnum);
    }
}

}  // namespace

// stat follows symbolic links, so here a link to a regular file counts as one, unlike the Windows
// branch.
bool es_archivo_normal(const QString& ruta) {
    struct stat st {};
    return ::stat(nativo(ruta).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<QFile> abrir_para_leer(const QString& ruta) {
    const QByteArray n = nativo(ruta);
    struct stat st {};
    // Checked before opening, so a directory or special file is refused without being opened.
    if (::stat(n.constData(), &st) != 0) fallo_sistema(errno);
    if (!S_ISREG(st.st_mode)) no_es_normal();
    // O_NONBLOCK: should the path have become a FIFO since the check, opening
    // returns at once instead of waiting for a writer.
    Descriptor fd(::open(n.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.fd < 0) fallo_sistema(errno);
    // Checked again on the opened descriptor: the path may have been swapped between stat and
    // open, and only this check covers what is actually open.
    if (::fstat(fd.fd, &st) != 0) fallo_sistema(errno);
    if (!S_ISREG(st.st_mode)) no_es_normal();
    const int flags = ::fcntl(fd.fd, F_GETFL);
    // O_NONBLOCK was needed only for the open; cleared so later reads wait for data as usual.
    if (flags < 0 || ::fcntl(fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fallo_sistema(errno);
    auto f = std::make_unique<QFile>(ruta);
    // QFile takes the descriptor and will close it; should open fail, the Descriptor still owns it
    // and closes it when the exception leaves.
    if (!f->open(fd.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) fallo_sistema(EIO);
    fd.soltar();
    return f;
}

// Reads the descriptor directly, bypassing QFile's buffer; 0 means end of file, and EINTR is
// retried.
qint64 leer(QFile& archivo, char* datos, qint64 n) {
    for (;;) {
        const ssize_t k = ::read(archivo.handle(), datos, size_t(n));
        if (k >= 0) return k;
        if (errno != EINTR) fallo_sistema(errno);
    }
}

bool renombrar_sin_reemplazar(const QString& origen, const QString& destino) {
    const QByteArray o = nativo(origen), d = nativo(destino);
    // Atomic when supported; EEXIST means the name is already taken, reported as false rather than
    // thrown.
    if (::renameat2(AT_FDCWD, o.constData(), AT_FDCWD, d.constData(), RENAME_NOREPLACE) == 0) return true;
    int e = errno;
    if (e == EEXIST) return false;
    // These three codes mean the file system or kernel lacks the no-replace rename; any other
    // error is thrown.
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP) fallo_sistema(e);
    // A file system without that rename: a hard link is never made over an
    // existing name either.
    if (::link(o.constData(), d.constData()) == 0) {
        ::unlink(o.constData());
        return true;
    }
    e = errno;
    if (e == EEXIST) return false;
    if (e != EPERM && e != ENOTSUP && e != EOPNOTSUPP && e != ENOSYS) fallo_sistema(e);
    // Nor links (FAT, some network shares): claim the name with an exclusive
    // create, then replace only that placeholder of ours.
    const int fd = ::open(d.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        fallo_sistema(errno);
    }
    ::close(fd);
    // rename replaces the placeholder just created; on failure the placeholder is unlinked so the
    // name is not left taken by an empty file.
    if (::rename(o.constData(), d.constData()) != 0) {
        e = errno;
        ::unlink(d.constData());
        fallo_sistema(e);
    }
    return true;
}

// Copies in 1 MiB blocks from the descriptor abrir_para_leer checked, feeding the hash the same
// bytes that are written; the returned temporary belongs to the caller.
QString copiar_a_temporal(const QString& origen, const QString& carpeta, QCryptographicHash* hash) {
    std::unique_ptr<QFile> fuente = abrir_para_leer(origen);
    const int fd_origen = fuente->handle();
    struct stat st {};
    // Taken from the open source for its times and permissions.
    if (::fstat(fd_origen, &st) != 0) fallo_sistema(errno);

    auto [f, ruta] = crear_temporal(carpeta);
    Descriptor fd(f);
    int errnum = 0;
    static constexpr qint64 BLOQUE = 1 << 20;
    QByteArray bufer(BLOQUE, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd_origen, bufer.data(), size_t(BLOQUE));
        if (n < 0) {
            if (errno == EINTR) continue;
            errnum = errno;
            break;
        }
        // A read of 0 bytes is the end of the source.
        if (n == 0) break;
        if (hash) hash->addData(QByteArrayView(bufer.constData(), n));
        if (!escribir_todo(fd.fd, bufer.constData(), n)) {
            errnum = errno;
            break;
        }
    }
    // Times and permissions are copied only after a complete copy.
    if (errnum == 0) {
        const struct timespec tiempos[2] = {st.st_atim, st.st_mtim};
        ::futimens(fd.fd, tiempos);  // the times are a courtesy: a failure is not one of the copy
        // mkostemps makes the file private; the copy gets the source's permissions.
        ::fchmod(fd.fd, st.st_mode & 0777);
    }
    // Throws and removes the temporary on any read, write or close error, so a path is returned
    // only for a complete copy.
    cerrar_temporal(fd, ruta, errnum);
    return ruta;
}

QString escribir_temporal(const QByteArray& datos, const QString& carpeta) {
    auto [f, ruta] = crear_temporal(carpeta);
    Descriptor fd(f);
    int errnum = escribir_todo(fd.fd, datos.constData(), datos.size()) ? 0 : errno;
    // Written from memory, with fixed permissions instead of a source's.
    if (errnum == 0) ::fchmod(fd.fd, 0644);
    cerrar_temporal(fd, ruta, errnum);
    return ruta;
}

// An empty path means nothing was created; a failed unlink is ignored.
void descartar(const QString& temporal) {
    if (!temporal.isEmpty()) ::unlink(nativo(temporal).constData());
}

// Walks the folders breadth first, listing files whose name bytes do not survive decoding and
// re-encoding and that end in sufijo, compared case-insensitively.
QStringList nombres_ilegibles(const QString& carpeta, bool recursivo, const QByteArray& sufijo) {
    QStringList r;
    QStringList pendientes{carpeta};
    while (!pendientes.isEmpty()) {
        const QString actual = pendientes.takeFirst();
        DIR* d = ::opendir(nativo(actual).constData());
        // A folder that cannot be opened is skipped without error.
        if (!d) continue;
        while (const dirent* e = ::readdir(d)) {
            const QByteArray nombre(e->d_name);
            if (nombre == "." || nombre == "..") continue;
            const QString texto = QFile::decodeName(nombre);
            // A name is readable only if decoding and re-encoding gives back the same bytes.
            const bool legible = QFile::encodeName(texto) == nombre;
            if (!legible) {
                if (nombre.toLower().endsWith(sufijo.toLower())) r << QDir(actual).filePath(QString::fromUtf8(nombre));
                continue;
            }
            // d_type may be DT_UNKNOWN, so lstat decides; lstat does not follow links, so linked
            // folders are not entered and cannot make the walk loop.
            if (recursivo && e->d_type != DT_REG) {
                const QString ruta = QDir(actual).filePath(texto);
                struct stat st {};
                if (::lstat(nativo(ruta).constData(), &st) == 0 && S_ISDIR(st.st_mode)) pendientes << ruta;
            }
        }
        ::closedir(d);
    }
    // Sorted, so the result does not depend on readdir's order.
    r.sort();
    return r;
}

#else  // Q_OS_WIN

bool es_archivo_normal(const QString& ruta) {
    const QFileInfo fi(ruta);
    return fi.isFile() && !fi.isSymLink();
}

std::unique_ptr<QFile> abrir_para_leer(const QString& ruta) {
    // A missing path gets ENOENT's message; anything else that is not a plain file counts as
    // special.
    if (!es_archivo_normal(ruta)) {
        if (!QFileInfo::exists(ruta)) fallo_sistema(ENOENT);
        no_es_normal();
    }
    auto f = std::make_unique<QFile>(ruta);
    if (!f->open(QIODevice::ReadOnly)) throw ErrorArchivo(ErrorArchivo::Tipo::Sistema, f->errorString());
    return f;
}

qint64 leer(QFile& archivo, char* datos, qint64 n) {
    const qint64 k = archivo.read(datos, n);
    if (k < 0) throw ErrorArchivo(ErrorArchivo::Tipo::Sistema, archivo.errorString());
    return k;
}

// With flags 0 the move is also not allowed to copy across volumes.
bool renombrar_sin_reemplazar(const QString& origen, const QString& destino) {
    // Without MOVEFILE_REPLACE_EXISTING the move never replaces a file.
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(origen).utf16()),
                    reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(destino).utf16()), 0))
        return true;
    const DWORD e = GetLastError();
    if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return false;
    // Mapped to EXDEV so the message matches the POSIX branch.
    if (e == ERROR_NOT_SAME_DEVICE) fallo_sistema(EXDEV);
    throw ErrorArchivo(ErrorArchivo::Tipo::Sistema, QStringLiteral("error del sistema %1").arg(e));
}

QString copiar_a_temporal(const QString& origen, const QString& carpeta, QCryptographicHash* hash) {
    std::unique_ptr<QFile> fuente = abrir_para_leer(origen);
    // Auto-remove stays on while writing, so any throw deletes the partial temporary; it is turned
    // off once the file is complete.
    QTemporaryFile tmp(QDir(carpeta).filePath(QStringLiteral(".tessivo-XXXXXX.tmp")));
    tmp.setAutoRemove(true);
    if (!tmp.open()) throw ErrorArchivo(ErrorArchivo::Tipo::Sistema, tmp.errorString());
    QByteArray bufer;
    while (!(bufer = fuente->read(1 << 20)).isEmpty()) {
        if (hash) hash->addData(bufer);
        if (tmp.write(bufer) != bufer.size()) throw ErrorArchivo(ErrorArchivo::Tipo::Sistema, tmp.errorString());
    }
    if (fuente->error() != QFileDevice::NoError) throw ErrorArchivo(ErrorArchivo::Tipo::Sistema, fuente->errorString());
    // Written out first: data still buffered would reach the disk after the
    // time is set, and Windows would then stamp the file with now.
    if (!tmp.flush()) throw ErrorArchivo(ErrorArchivo::Tipo::Sistema, tmp.errorString());
    // Only the modification time is copied, and a failure to set it is ignored.
    tmp.setFileTime(QFileInfo(origen).lastModified(), QFileDevice::FileModificationTime);
    tmp.close();
    tmp.setAutoRemove(false);
    return tmp.fileName();
}

QString escribir_temporal(const QByteArray& datos, const QString& carpeta) {
    QTemporaryFile tmp(QDir(carpeta).filePath(QStringLiteral(".tessivo-XXXXXX.tmp")));
    tmp.setAutoRemove(true);
    if (!tmp.open() || tmp.write(datos) != datos.size() || !tmp.flush())
        throw ErrorArchivo(ErrorArchivo::Tipo::Sistema, tmp.errorString());
    tmp.close();
    tmp.setAutoRemove(false);
    return tmp.fileName();
}

void descartar(const QString& temporal) {
    if (!temporal.isEmpty()) QFile::remove(temporal);
}

QStringList nombres_ilegibles(const QString&, bool, const QByteArray&) {
    return {};  // names are UTF-16 on this system: every one can be read
}

#endif

}  // namespace tessivo::archivos
