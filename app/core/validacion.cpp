/*
 * Judges the documents each recipient needs and builds the rows of the validation table.
 * ValidationService::evaluar turns one parsed document, or its absence, into a traffic light, a
 * reason and a blocking flag. It works from the kind's rule in the settings and the service's
 * fixed today. construir_filas runs it for each required kind of each recipient from the matching
 * result. asignar_manual parses a chosen PDF and replaces one kind's state in a row.
 * DocumentosFila keeps a row's states as kind–state pairs in insertion order, and FilaValidacion
 * derives the row's worst light, its blocking and the text explaining it from them.
 */
#include "app/core/validacion.h"

#include "app/core/destinatarios.h"
#include "app/core/matching.h"
#include "app/parsing/clasificador.h"
#include "app/texto/cantidad.h"
#include "app/texto/texto.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace tessivo {

namespace {

// Rank used to pick a row's worst light: red over grey over amber over green. A missing document
// (grey) thus outweighs an amber one but not an expired one.
int severidad(Semaforo s) {
    switch (s) {
    case Semaforo::ROJO: return 3;
    case Semaforo::GRIS: return 2;
    case Semaforo::AMBAR: return 1;
    case Semaforo::VERDE: return 0;
    }
    return 0;
}

QString dia_mes_anio(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

QString dias(qint64 n) { return cantidad(n, QStringLiteral("día"), QStringLiteral("días")); }

// The same file reached through another spelling (relative, "..", a link).
QString identidad_archivo(const QString& ruta) {
    const QFileInfo fi(ruta);
    // canonicalFilePath is empty for a file that does not exist, which then falls back to its
    // absolute path, with links not resolved.
    const QString real = fi.canonicalFilePath();
    return real.isEmpty() ? fi.absoluteFilePath() : real;
}

}  // namespace

// ---------------------------------------------------------------- EstadoDocumento

QString EstadoDocumento::nombre_archivo() const {
    return documento ? documento->nombre_archivo() : QStringLiteral("-");
}

std::optional<QDate> EstadoDocumento::fecha() const { return documento ? documento->fecha_emision : std::nullopt; }

// Absent when the document has no RFC or it is the row's. Otherwise it is the document's RFC,
// normalised when normalizar_rfc accepts it, or else trimmed and upper-cased. The row's RFC is
// treated the same way before comparing.
std::optional<QString> EstadoDocumento::rfc_ajeno(const QString& rfc_fila) const {
    if (!documento || !documento->rfc) return std::nullopt;
    // Asked on every repaint of the table: the usual case, the same text,
    // needs no normalising.
    if (documento->rfc->compare(rfc_fila, Qt::CaseInsensitive) == 0) return std::nullopt;
    const QString propio = normalizar_rfc(*documento->rfc).value_or(documento->rfc->trimmed().toUpper());
    const QString fila = normalizar_rfc(rfc_fila).value_or(rfc_fila.trimmed().toUpper());
    if (propio == fila) return std::nullopt;
    return propio;
}

// ---------------------------------------------------------------- DocumentosFila

DocumentosFila::iterator DocumentosFila::find(TipoDoc tipo) {
    // Linear search over the pairs; insertion order is what iteration and tipos() give back.
    return std::find_if(m_pares.begin(), m_pares.end(), [tipo](const Par& p) { return p.first == tipo; });
}

DocumentosFila::const_iterator DocumentosFila::find(TipoDoc tipo) const {
    return std::find_if(m_pares.begin(), m_pares.end(), [tipo](const Par& p) { return p.first == tipo; });
}

// Unlike operator[], a kind absent from the row throws instead of adding an entry.
EstadoDocumento& DocumentosFila::at(TipoDoc tipo) {
    auto it = find(tipo);
    if (it == end()) throw std::out_of_range("tipo de documento ausente en la fila");
    return it->second;
}

const EstadoDocumento& DocumentosFila::at(TipoDoc tipo) const {
    auto it = find(tipo);
    if (it == end()) throw std::out_of_range("tipo de documento ausente en la fila");
    return it->second;
}

// A missing kind is appended with a default state, only its tipo set.
EstadoDocumento& DocumentosFila::operator[](TipoDoc tipo) {
    auto it = find(tipo);
    if (it != end()) return it->second;
    EstadoDocumento e;
    e.tipo = tipo;
    m_pares.emplace_back(tipo, std::move(e));
    return m_pares.back().second;
}

// Replaces in place, keeping the kind's position, or appends at the end. The pair's key comes from
// `tipo`, not from estado.tipo.
void DocumentosFila::poner(TipoDoc tipo, EstadoDocumento estado) {
    auto it = find(tipo);
    if (it != end())
        it->second = std::move(estado);
    else
        m_pares.emplace_back(tipo, std::move(estado));
}

std::vector<TipoDoc> DocumentosFila::tipos() const {
    std::vector<TipoDoc> r;
    r.reserve(m_pares.size());
    for (const auto& p : m_pares) r.push_back(p.first);
    return r;
}

// ---------------------------------------------------------------- FilaValidacion

Semaforo FilaValidacion::semaforo() const {
    // A row with no kinds stays green.
    Semaforo peor = Semaforo::VERDE;
    for (const auto& [tipo, estado] : documentos)
        if (severidad(estado.semaforo) > severidad(peor)) peor = estado.semaforo;
    return peor;
}

// The first kind, in row order, whose document belongs to another RFC and has not been confirmed.
std::optional<TipoDoc> FilaValidacion::ajeno_sin_confirmar() const {
    for (const auto& [tipo, estado] : documentos)
        if (!estado.ajeno_confirmado && estado.rfc_ajeno(rfc)) return tipo;
    return std::nullopt;
}

// Only a document that really is foreign gets confirmed; an absent kind, or one matching the row's
// RFC, is left as it is.
void FilaValidacion::confirmar_ajeno(TipoDoc tipo) {
    auto it = documentos.find(tipo);
    if (it != documentos.end() && it->second.rfc_ajeno(rfc)) it->second.ajeno_confirmado = true;
}

// A row with no kinds does not count as "without documents", so construir_filas never omits it
// automatically.
bool FilaValidacion::sin_ningun_documento() const {
    return !documentos.empty() &&
           std::none_of(documentos.begin(), documentos.end(), [](const auto& p) { return p.second.hay_documento(); });
}

std::vector<TipoDoc> FilaValidacion::faltantes() const {
    std::vector<TipoDoc> r;
    for (const auto& [tipo, estado] : documentos)
        if (!estado.hay_documento()) r.push_back(tipo);
    return r;
}

// Blocked with no email, with an unconfirmed foreign document, or when any kind's state blocks;
// omitido plays no part here.
bool FilaValidacion::bloqueado() const {
    if (correos.isEmpty()) return true;
    if (ajeno_sin_confirmar()) return true;
    return std::any_of(documentos.begin(), documentos.end(), [](const auto& p) { return p.second.bloquea; });
}

// Reasons in order: the manual omission alone, then missing email alone. Otherwise each
// unconfirmed foreign document, then each blocking state, joined by "; ". A row that is neither
// omitted nor blocked gets empty text.
QString FilaValidacion::motivo_bloqueo() const {
    if (omitido) return motivo_omision.isEmpty() ? QStringLiteral("Omitido manualmente") : motivo_omision;
    if (correos.isEmpty()) return QStringLiteral("El cliente no tiene correo registrado");
    QStringList partes;
    for (const auto& [tipo, estado] : documentos)
        if (const auto otro = estado.rfc_ajeno(rfc); otro && !estado.ajeno_confirmado)
            partes << QStringLiteral("%1: el documento es del RFC %2; confirme que debe ir a este cliente")
                          .arg(etiqueta_corta(tipo), *otro);
    for (const auto& [tipo, estado] : documentos)
        if (estado.bloquea) partes << etiqueta_corta(tipo) + QStringLiteral(": ") + estado.motivo;
    return partes.join(QStringLiteral("; "));
}

// Compares by file identity, so "docs/../a.pdf" and the absolute path of the same file count as
// one. The path is stored as given, and false means it was already there.
bool FilaValidacion::agregar_extra(const QString& ruta) {
    const QString nueva = identidad_archivo(ruta);
    for (const QString& e : extras)
        if (identidad_archivo(e) == nueva) return false;
    extras << ruta;
    return true;
}

// Removes by exact text, so only the spelling that was stored is matched.
void FilaValidacion::quitar_extra(const QString& ruta) { extras.removeAll(ruta); }

// A month missing from MESES_NOMBRE leaves the name blank: "De  2026".
QString texto_mes_anterior(const QDate& mes) {
    const auto it = MESES_NOMBRE.find(mes.month());
    const QString nombre = it == MESES_NOMBRE.end() ? QString() : it->second.toLower();
    return QStringLiteral("De %1 %2").arg(nombre, QString::number(mes.year()));
}

// ---------------------------------------------------------------- ValidationService

ValidationService::ValidationService(Ajustes ajustes, std::optional<QDate> hoy)
    : m_ajustes(std::move(ajustes)), m_hoy(hoy.value_or(QDate::currentDate())) {}

// The first check that applies decides: no document, unreadable date, date after today, then
// either the expiry date or the age limit. All three grey cases block exactly when the kind's rule
// blocks.
EstadoDocumento ValidationService::evaluar(TipoDoc tipo, const std::optional<DocumentoParseado>& doc,
                                           OrigenAdjunto origen) const {
    const ReglaVigencia regla = m_ajustes.regla(tipo);
    EstadoDocumento e;
    e.tipo = tipo;
    e.documento = doc;
    e.origen = origen;
    if (!doc) {
        e.semaforo = Semaforo::GRIS;
        e.motivo = QStringLiteral("Sin documento");
        e.bloquea = regla.bloquea;
        return e;
    }
    if (!doc->fecha_emision || !doc->fecha_emision->isValid()) {
        e.semaforo = Semaforo::GRIS;
        e.motivo = QStringLiteral("No se pudo leer la fecha de emisión");
        e.bloquea = regla.bloquea;
        return e;
    }
    // Whole days from issue to today: issued 1 March, today 31 March gives 30.
    const int edad = int(doc->fecha_emision->daysTo(m_hoy));
    e.antiguedad_dias = edad;
    if (edad < 0) {
        // A date in the future is a reading problem, not an expired document;
        // like a missing one, it must not slip past a blocking rule.
        e.semaforo = Semaforo::GRIS;
        e.motivo = QStringLiteral("La fecha de emisión es posterior a hoy");
        e.bloquea = regla.bloquea;
        return e;
    }
    // A valid expiry date overrides the age rule entirely; only documents without one are measured
    // against dias_maximos.
    if (doc->fecha_vigencia && doc->fecha_vigencia->isValid()) {
        const QDate& vence = *doc->fecha_vigencia;
        const qint64 faltan = m_hoy.daysTo(vence);
        if (faltan < 0) {
            e.semaforo = Semaforo::ROJO;
            e.motivo = QStringLiteral("Venció el ") + dia_mes_anio(vence);
        } else if (faltan == 0) {
            e.semaforo = Semaforo::AMBAR;
            e.motivo = QStringLiteral("Vence hoy a las 23:59");
        } else if (faltan <= 3) {
            e.semaforo = Semaforo::AMBAR;
            e.motivo = QStringLiteral("Vence en %1").arg(dias(faltan));
        } else {
            e.semaforo = Semaforo::VERDE;
            e.motivo = QStringLiteral("Vigente hasta el ") + dia_mes_anio(vence);
        }
    } else {
        // Example with limit 30 and umbral_ambar 0.8: ages 0–23 are green, 24–30 amber, 31 and up
        // red.
        const int limite = regla.dias_maximos;
        if (edad > limite) {
            e.semaforo = Semaforo::ROJO;
            e.motivo = QStringLiteral("%1 de antigüedad (límite %2)").arg(dias(edad), QString::number(limite));
        } else if (double(edad) >= double(limite) * regla.umbral_ambar) {
            e.semaforo = Semaforo::AMBAR;
            e.motivo = QStringLiteral("%1 de antigüedad (límite %2)").arg(dias(edad), QString::number(limite));
        } else {
            e.semaforo = Semaforo::VERDE;
            e.motivo = QStringLiteral("%1 de antigüedad").arg(dias(edad));
        }
    }
    // Among dated documents only red blocks, and only when the rule blocks; amber and green never
    // do.
    e.bloquea = regla.bloquea && e.semaforo == Semaforo::ROJO;
    // The joined text is trimmed of blanks and bars at both ends, so an empty reason leaves just
    // "Sentido NEGATIVO". A negative sense lowers green to amber but never blocks by itself.
    if (doc->sentido == Sentido::NEGATIVO) {
        QString m = e.motivo + QStringLiteral(" | Sentido NEGATIVO");
        qsizetype a = 0, b = m.size();
        auto recortable = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('|'); };
        while (a < b && recortable(m[a])) ++a;
        while (b > a && recortable(m[b - 1])) --b;
        e.motivo = m.mid(a, b - a);
        if (e.semaforo == Semaforo::VERDE) e.semaforo = Semaforo::AMBAR;
    }
    return e;
}

std::vector<FilaValidacion> ValidationService::construir_filas(const std::vector<Destinatario>& destinatarios,
                                                               const ResultadoEmparejamiento* emparejamiento,
                                                               const std::vector<TipoDoc>& tipos_requeridos) const {
    // Rows come out one per recipient, in the recipients' order. With no matching result every
    // kind is evaluated as missing, so every row with required kinds ends up omitted.
    std::vector<FilaValidacion> filas;
    filas.reserve(destinatarios.size());
    for (const Destinatario& d : destinatarios) {
        FilaValidacion f;
        f.rfc = d.rfc;
        f.razon_social = d.razon_social;
        f.correos = d.correos;
        f.cc = d.cc;
        f.cco = d.cco;
        f.cliente_id = d.cliente_id;
        const std::map<TipoDoc, DocumentoParseado> encontrados =
            emparejamiento ? emparejamiento->documentos_de(d.rfc) : std::map<TipoDoc, DocumentoParseado>{};
        for (TipoDoc tipo : tipos_requeridos) {
            if (f.documentos.contains(tipo)) continue;  // a kind listed twice is evaluated once
            auto it = encontrados.find(tipo);
            if (it == encontrados.end()) {
                f.documentos.poner(tipo, evaluar(tipo, std::nullopt));
            } else if (!it->second.identificado_por_texto()) {
                // Never attached on the strength of a file name: the user
                // opens it and, if it is right, loads it by hand.
                EstadoDocumento e = evaluar(tipo, std::nullopt);
                e.motivo = QStringLiteral("Revisar: %1 — %2")
                               .arg(it->second.nombre_archivo(), it->second.motivo_no_identificado());
                // The file is kept aside for review while the state counts as missing, with the
                // missing rule's light and blocking. Its warnings join the row here because the
                // loop below reads only attached documents.
                e.por_revisar = it->second;
                f.avisos << it->second.avisos;
                f.documentos.poner(tipo, std::move(e));
            } else {
                EstadoDocumento e = evaluar(tipo, it->second);
                // emparejamiento is non-null here, since the document was found in it.
                if (const auto mes = emparejamiento->mes_anterior(d.rfc, tipo)) {
                    e.mes_anterior = mes;
                    e.motivo += QStringLiteral(" | ") + texto_mes_anterior(*mes);
                }
                f.documentos.poner(tipo, std::move(e));
            }
        }
        for (const auto& [tipo, estado] : f.documentos)
            if (estado.documento) f.avisos << estado.documento->avisos;
        if (f.correos.isEmpty()) f.avisos << QStringLiteral("Sin correo registrado.");
        // A row whose every kind is missing, or only held for review, starts omitted.
        if (f.sin_ningun_documento()) {
            f.omitido = true;
            f.motivo_omision = QString::fromUtf8(MOTIVO_SIN_DOCUMENTOS);
        }
        filas.push_back(std::move(f));
    }
    return filas;
}

std::vector<FilaValidacion> ValidationService::construir_filas(
    const std::vector<Destinatario>& destinatarios, const std::optional<ResultadoEmparejamiento>& emparejamiento,
    const std::vector<TipoDoc>& tipos_requeridos) const {
    // A present result is passed by address; it must outlive the call only, as no row keeps the
    // pointer.
    return construir_filas(destinatarios, emparejamiento ? &*emparejamiento : nullptr, tipos_requeridos);
}

EstadoDocumento ValidationService::asignar_manual(FilaValidacion& fila, TipoDoc tipo, const QString& ruta) const {
    // The RFC warning compares upper-cased text only, without the normalising rfc_ajeno applies.
    // The new state is marked MANUAL, replaces whatever the kind held (or is appended), and is
    // also returned to the caller.
    DocumentoParseado doc = parsear_pdf(ruta);
    if (doc.rfc && doc.rfc->toUpper() != fila.rfc.toUpper())
        doc.avisos << QStringLiteral("Ojo: el documento es del RFC %1, no de %2.").arg(*doc.rfc, fila.rfc);
    EstadoDocumento estado = evaluar(tipo, doc, OrigenAdjunto::MANUAL);
    fila.documentos.poner(tipo, estado);
    return estado;
}

}  // namespace tessivo
