#pragma once
// The firm's signature image that closes every message: where it lives, its
// switches in the config table, its HTML blocks and its one-time seeding.
#include "app/error.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace tessivo {

namespace firma {
inline constexpr const char* CID_FIRMA = "firma.corporativa";
// Accepted image extensions, compared in lower case, in this order.
inline const QStringList EXTENSIONES{QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                     QStringLiteral(".gif")};
inline constexpr int ANCHO_DEFECTO = 590;
inline constexpr int ANCHO_MINIMO = 120;
inline constexpr int ANCHO_MAXIMO = 1200;

inline constexpr const char* CLAVE_ACTIVA = "firma.activa";
inline constexpr const char* CLAVE_ARCHIVO = "firma.archivo";
inline constexpr const char* CLAVE_ANCHO = "firma.ancho_max";
inline constexpr const char* CLAVE_SEMILLA = "firma.sembrada";

// The factory image, inside the program's read-only resources.
inline constexpr const char* ARCHIVO_DE_FABRICA = "pie_de_pagina.jpg";
}  // namespace firma

struct Firma {
    bool activa = true;
    std::optional<QString> ruta;
    int ancho_max = firma::ANCHO_DEFECTO;

    // Active, with a path, and the file is there right now.
    bool disponible() const;
    // File name of `ruta` (empty without one).
    QString nombre() const;
};

class ErrorFirma : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

// A copy of the image that failed; the message is the system's description.
class ErrorCopiaFirma : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

namespace firma {
// Throws ErrorFirma naming the extension as written (".bmp"), or "sin
// extension" when the name has none or ends in a dot. Shared so that every
// place taking a signature image refuses the same names in the same words.
void revisar_extension(const QString& nombre);
}  // namespace firma

class FirmaService {
public:
    Firma cargar() const;
    // Checks the image (ErrorFirma), copies it into firma_dir() under its own
    // name keeping its timestamps (ErrorCopiaFirma), and makes it the active
    // signature. Nothing is stored when the check or the copy fails.
    Firma establecer(const QString& origen) const;
    Firma quitar() const;  // switched off; file and name kept
    Firma activar(bool activa) const;
    Firma fijar_ancho(int ancho) const;  // stored as given; clamped when read
    // Installs the factory image the first time only; true when it did now.
    // An image that cannot be installed (signature folder unusable, copy
    // failed) is logged and not marked as done, so the next start retries;
    // only database errors reach the caller.
    bool sembrar_si_hace_falta() const;
};

// <div><img src="{src}" width="{ancho_max}" ...></div>
QString bloque_html(const Firma& firma, const QString& src);
// Empty when not available; else the block referring to the inline part.
QString html_para_correo(const Firma& firma);
// Empty when not available; else the block with the image's file URI.
QString html_para_vista_previa(const Firma& firma);
// "file:///..." for an absolute path: forward slashes, everything but
// unreserved characters and "/" percent-encoded (UTF-8).
QString uri_de_archivo(const QString& ruta_absoluta);

}  // namespace tessivo
