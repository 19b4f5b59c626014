#include "app/core/validacion.h"

#include "app/core/destinatarios.h"
#include "app/core/matching.h"
#include "app/parsing/clasificador.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace tessivo {

namespace {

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

// The same file reached through another spelling (relative, "..", a link).
QString identidad_archivo(const QString& ruta) {
    const QFileInfo fi(ruta);
    const QString real = fi.canonicalFilePath();
    return real.isEmpty() ? fi.absoluteFilePath() : real;
}

}  // namespace

// ---------------------------------------------------------------- EstadoDocumento

QString EstadoDocumento::nombre_archivo() const {
    return documento ? documento->nombre_archivo() : QStringLiteral("-");
}

std::optional<QDate> EstadoDocumento::fecha() const { return documento ? documento->fecha_emision : std::nullopt; }

// ---------------------------------------------------------------- DocumentosFila

DocumentosFila::iterator DocumentosFila::find(TipoDoc tipo) {
    return std::find_if(m_pares.begin(), m_pares.end(), [tipo](const Par& p) { return p.first == tipo; });
}

DocumentosFila::const_iterator DocumentosFila::find(TipoDoc tipo) const {
    return std::find_if(m_pares.begin(), m_pares.end(), [tipo](const Par& p) { return p.first == tipo; });
}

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

EstadoDocumento& DocumentosFila::operator[](TipoDoc tipo) {
    auto it = find(tipo);
    if (it != end()) return it->second;
    EstadoDocumento e;
    e.tipo = tipo;
    m_pares.emplace_back(tipo, std::move(e));
    return m_pares.back().second;
}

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
    Semaforo peor = Semaforo::VERDE;
    for (const auto& [tipo, estado] : documentos)
        if (severidad(estado.semaforo) > severidad(peor)) peor = estado.semaforo;
    return peor;
}

bool FilaValidacion::bloqueado() const {
    if (correos.isEmpty()) return true;
    return std::any_of(documentos.begin(), documentos.end(), [](const auto& p) { return p.second.bloquea; });
}

QString FilaValidacion::motivo_bloqueo() const {
    if (omitido) return motivo_omision.isEmpty() ? QStringLiteral("Omitido manualmente") : motivo_omision;
    if (correos.isEmpty()) return QStringLiteral("El cliente no tiene correo registrado");
    QStringList partes;
    for (const auto& [tipo, estado] : documentos)
        if (estado.bloquea) partes << etiqueta_corta(tipo) + QStringLiteral(": ") + estado.motivo;
    return partes.join(QStringLiteral("; "));
}

bool FilaValidacion::agregar_extra(const QString& ruta) {
    const QString nueva = identidad_archivo(ruta);
    for (const QString& e : extras)
        if (identidad_archivo(e) == nueva) return false;
    extras << ruta;
    return true;
}

void FilaValidacion::quitar_extra(const QString& ruta) { extras.removeAll(ruta); }

// ---------------------------------------------------------------- ValidationService

ValidationService::ValidationService(Ajustes ajustes, std::optional<QDate> hoy)
    : m_ajustes(std::move(ajustes)), m_hoy(hoy.value_or(QDate::currentDate())) {}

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
        e.motivo = QStringLiteral("No se pudo leer la fecha de emision");
        e.bloquea = regla.bloquea;
        return e;
    }
    const int edad = int(doc->fecha_emision->daysTo(m_hoy));
    e.antiguedad_dias = edad;
    if (edad < 0) {
        // A date in the future is a reading problem, not an expired document;
        // like a missing one, it must not slip past a blocking rule.
        e.semaforo = Semaforo::GRIS;
        e.motivo = QStringLiteral("La fecha de emision es posterior a hoy");
        e.bloquea = regla.bloquea;
        return e;
    }
    if (doc->fecha_vigencia && doc->fecha_vigencia->isValid()) {
        const QDate& vence = *doc->fecha_vigencia;
        const qint64 faltan = m_hoy.daysTo(vence);
        if (faltan < 0) {
            e.semaforo = Semaforo::ROJO;
            e.motivo = QStringLiteral("Vencio el ") + dia_mes_anio(vence);
        } else if (faltan == 0) {
            e.semaforo = Semaforo::AMBAR;
            e.motivo = QStringLiteral("Vence hoy a las 23:59");
        } else if (faltan <= 3) {
            e.semaforo = Semaforo::AMBAR;
            e.motivo = QStringLiteral("Vence en %1 dias").arg(faltan);
        } else {
            e.semaforo = Semaforo::VERDE;
            e.motivo = QStringLiteral("Vigente hasta el ") + dia_mes_anio(vence);
        }
    } else {
        const int limite = regla.dias_maximos;
        if (edad > limite) {
            e.semaforo = Semaforo::ROJO;
            e.motivo = QStringLiteral("%1 dias de antiguedad (limite %2)").arg(edad).arg(limite);
        } else if (double(edad) >= double(limite) * regla.umbral_ambar) {
            e.semaforo = Semaforo::AMBAR;
            e.motivo = QStringLiteral("%1 dias de antiguedad (limite %2)").arg(edad).arg(limite);
        } else {
            e.semaforo = Semaforo::VERDE;
            e.motivo = QStringLiteral("%1 dias de antiguedad").arg(edad);
        }
    }
    e.bloquea = regla.bloquea && e.semaforo == Semaforo::ROJO;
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
            f.documentos.poner(
                tipo,
                evaluar(tipo, it != encontrados.end() ? std::optional<DocumentoParseado>(it->second) : std::nullopt));
        }
        for (const auto& [tipo, estado] : f.documentos)
            if (estado.documento) f.avisos << estado.documento->avisos;
        if (f.correos.isEmpty()) f.avisos << QStringLiteral("Sin correo registrado.");
        filas.push_back(std::move(f));
    }
    return filas;
}

std::vector<FilaValidacion> ValidationService::construir_filas(
    const std::vector<Destinatario>& destinatarios, const std::optional<ResultadoEmparejamiento>& emparejamiento,
    const std::vector<TipoDoc>& tipos_requeridos) const {
    return construir_filas(destinatarios, emparejamiento ? &*emparejamiento : nullptr, tipos_requeridos);
}

EstadoDocumento ValidationService::asignar_manual(FilaValidacion& fila, TipoDoc tipo, const QString& ruta) const {
    DocumentoParseado doc = parsear_pdf(ruta);
    if (doc.rfc && doc.rfc->toUpper() != fila.rfc.toUpper())
        doc.avisos << QStringLiteral("Ojo: el documento es del RFC %1, no de %2.").arg(*doc.rfc, fila.rfc);
    EstadoDocumento estado = evaluar(tipo, doc, OrigenAdjunto::MANUAL);
    fila.documentos.poner(tipo, estado);
    return estado;
}

}  // namespace tessivo
