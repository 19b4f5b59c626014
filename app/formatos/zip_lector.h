#pragma once
// Reading the program's ZIP packages with bounded memory: the
// sizes that an archive declares are not trusted, every entry is read in
// chunks and refused once it passes its limit. Entry names are only ever
// used as keys, never as paths on disk.
#include "app/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tessivo::zip {

inline constexpr qint64 MB = 1024 * 1024;
inline constexpr qint64 MAX_MANIFIESTO = 10 * MB;
inline constexpr qint64 MAX_IMAGEN = 20 * MB;
inline constexpr qint64 MAX_TOTAL = 200 * MB;

// Raised by the reader; the packages turn it into their own error type.
class ErrorZip : public ErrorTessivo {
public:
    enum class Tipo { NoEsZip, Danado, Excedido };
    ErrorZip(Tipo tipo, const QString& mensaje) : ErrorTessivo(mensaje), m_tipo(tipo) {}
    Tipo tipo() const { return m_tipo; }

private:
    Tipo m_tipo;
};

class Lector {
public:
    // Opens the archive (ErrorZip NoEsZip when it is not one) and refuses it
    // (Excedido) when the sizes its entries declare add up to more than MAX_TOTAL.
    explicit Lector(const QString& ruta);
    ~Lector();
    Lector(const Lector&) = delete;
    Lector& operator=(const Lector&) = delete;

    QStringList nombres() const;  // entry names in archive order, verbatim
    bool contiene(const QString& nombre) const;
    // The entry's bytes, refused (Excedido) above `limite` bytes or when all
    // entries read so far pass MAX_TOTAL; Danado when it cannot be read.
    QByteArray leer(const QString& nombre, qint64 limite);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The last component of an entry name (either separator), or empty when it is
// "", "." or "..".
QString ultimo_componente(const QString& nombre);

} // namespace tessivo::zip
