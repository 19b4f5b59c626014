#pragma once
// The confidentiality notice written below every message, as real text so it
// also reaches the plain-text alternative.
#include <QString>
#include <QStringList>

namespace tessivo {

namespace aviso {
inline constexpr const char* CLAVE_ACTIVO = "aviso.activo";
inline constexpr const char* CLAVE_TITULO = "aviso.titulo";
inline constexpr const char* CLAVE_TEXTO = "aviso.texto";
inline constexpr const char* CLAVE_SEMILLA = "aviso.sembrado";

extern const QString TITULO_DEFECTO;
extern const QString TEXTO_DEFECTO;
}  // namespace aviso

struct Aviso {
    bool activo = true;
    QString titulo = aviso::TITULO_DEFECTO;
    QString texto = aviso::TEXTO_DEFECTO;

    // Active and with a title or a text.
    bool disponible() const;
    // Paragraphs: cut at blank lines (two line feeds), white space collapsed.
    QStringList parrafos() const;
    // Title and text equal the factory ones (white space runs aside).
    bool es_el_de_fabrica() const;
};

class AvisoService {
public:
    Aviso cargar() const;
    Aviso guardar(const QString& titulo, const QString& texto, bool activo = true) const;
    Aviso activar(bool activo) const;
    Aviso restaurar() const;  // factory title and text; the switch is left alone
    // Installs the factory notice the first time only; true when it did now.
    bool sembrar_si_hace_falta() const;
};

// The same block for messages and previews; empty when not available.
QString html(const Aviso& aviso);

}  // namespace tessivo
