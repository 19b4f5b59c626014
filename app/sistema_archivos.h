#pragma once
// File operations that outside input cannot turn against us: reading only
// regular files (a FIFO or a device named "*.pdf" would block or never end),
// and putting a file in place without ever replacing what another process
// may have put there a moment before.
#include "app/error.h"

#include <QString>
#include <QStringList>
#include <memory>

class QFile;
class QCryptographicHash;

namespace tessivo::archivos {

// Reason given for a FIFO, socket, device or folder where a file was expected.
inline const QString NO_ES_ARCHIVO_NORMAL = QStringLiteral("No es un archivo normal");

// A file operation that failed; the message is Spanish and complete.
class ErrorArchivo : public ErrorTessivo {
public:
    enum class Tipo { Especial, Ocupado, Sistema };
    ErrorArchivo(Tipo tipo, const QString& mensaje, int errnum = 0)
        : ErrorTessivo(mensaje), m_tipo(tipo), m_errno(errnum) {}
    Tipo tipo() const { return m_tipo; }
    bool especial() const { return m_tipo == Tipo::Especial; }
    int errnum() const { return m_errno; }

private:
    Tipo m_tipo;
    int m_errno;
};

// The system's reason for an error number, in Spanish for the usual ones
// (no space, no permission, read-only disk...), else the system's own text.
QString texto_error_sistema(int errnum);

// True when the path (links followed) names a regular file. Never opens it.
bool es_archivo_normal(const QString& ruta);

// Opens `ruta` for reading only when it is a regular file: checked before
// opening, so a FIFO or device is never opened, and again on the opened
// descriptor (opened without blocking), so a swap in between is caught too.
// Throws ErrorArchivo: Especial with NO_ES_ARCHIVO_NORMAL, or Sistema with
// the system's reason.
std::unique_ptr<QFile> abrir_para_leer(const QString& ruta);

// Reads up to `n` bytes of a file opened by abrir_para_leer into `datos`;
// 0 at the end. Throws ErrorArchivo (Sistema) with the system's reason.
qint64 leer(QFile& archivo, char* datos, qint64 n);

// Renames `origen` to `destino` only if `destino` does not exist, atomically
// (no other process can slip a file in between the check and the rename).
// Returns false when `destino` exists; throws ErrorArchivo (Sistema) on any
// other failure, with errnum EXDEV when the two are on different disks.
bool renombrar_sin_reemplazar(const QString& origen, const QString& destino);

// Copies the regular file `origen` into a new hidden temporary file in
// `carpeta`, keeping its modification and access times, and returns the
// temporary's path. When `hash` is given, every byte copied is added to it.
// Nothing is left behind on failure (no space, a read error...): throws
// ErrorArchivo with the reason.
QString copiar_a_temporal(const QString& origen, const QString& carpeta, QCryptographicHash* hash = nullptr);

// Creates a new hidden temporary file in `carpeta` holding `datos`; same
// guarantees as copiar_a_temporal.
QString escribir_temporal(const QByteArray& datos, const QString& carpeta);

// Files of `carpeta` (and, when `recursivo`, of its sub-folders) whose names
// end in `sufijo` but cannot be decoded into text: Qt leaves them out of its
// listings altogether. Returned as paths with the undecodable bytes shown as
// replacement characters, for reporting only.
QStringList nombres_ilegibles(const QString& carpeta, bool recursivo, const QByteArray& sufijo);

// Removes a temporary file made above; failures are ignored.
void descartar(const QString& temporal);

}  // namespace tessivo::archivos
