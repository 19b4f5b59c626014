#pragma once
// Reading ZIP archives (template and configuration packages, XLSX workbooks)
// with bounded memory: the sizes that an archive declares are not trusted,
// every entry is read in chunks and refused once it passes its limit. Entry
// names are only ever used as keys, never as paths on disk.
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
// Most entries an archive may list. A package holds a manifest and one entry
// per distinct image, a workbook a few dozen parts; far more is a file made
// to make opening it slow.
inline constexpr qint64 MAX_ENTRADAS = 10000;

// Raised by the reader with what went wrong; each kind of file words it for
// its own user (the message it carries is a plain Spanish fallback).
class ErrorZip : public ErrorTessivo {
public:
    // Demasiadas: more than MAX_ENTRADAS entries (limite() holds the bound).
    enum class Tipo { NoEsZip, Danado, Excedido, Demasiadas };
    ErrorZip(Tipo tipo, const QString& mensaje, const QString& entrada = {}, qint64 limite = 0,
             const QString& detalle = {})
        : ErrorTessivo(mensaje), m_tipo(tipo), m_entrada(entrada), m_limite(limite), m_detalle(detalle) {}
    Tipo tipo() const { return m_tipo; }
    // The entry concerned; empty when it is the archive as a whole.
    const QString& entrada() const { return m_entrada; }
    // The limit that was passed, in bytes (Excedido only).
    qint64 limite() const { return m_limite; }
    // libzip's own description, when it gave one.
    const QString& detalle() const { return m_detalle; }

private:
    Tipo m_tipo;
    QString m_entrada;
    qint64 m_limite;
    QString m_detalle;
};

class Lector {
public:
    // Opens the archive (NoEsZip when it is not one; Demasiadas above
    // MAX_ENTRADAS entries). With `maximo_total`, the archive is refused
    // (Excedido) when the sizes its entries declare, or what is read from it,
    // add up to more than that many bytes. Names are indexed once, so each
    // lookup below takes constant time.
    explicit Lector(const QString& ruta, std::optional<qint64> maximo_total = MAX_TOTAL);
    ~Lector();
    Lector(const Lector&) = delete;
    Lector& operator=(const Lector&) = delete;

    QStringList nombres() const;  // entry names in archive order, verbatim
    bool contiene(const QString& nombre) const;
    // The entry named `nombre`, else the first whose name differs from it only
    // in ASCII letter case; absent when there is none.
    std::optional<QString> buscar(const QString& nombre) const;
    // The entry's bytes, refused (Excedido) above `limite` bytes or when all
    // entries read so far pass the archive's total; Danado when it cannot be read.
    QByteArray leer(const QString& nombre, qint64 limite);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The last component of an entry name (either separator), or empty when it is
// "", "." or "..".
QString ultimo_componente(const QString& nombre);

}  // namespace tessivo::zip
