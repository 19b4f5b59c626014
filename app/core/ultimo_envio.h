#pragma once
// What a batch was made of, so that next month's starts from it: the
// template, the batch type, where the recipients came from and which clients
// they were, and where the documents were read. The last confirmed batch of
// a data folder is kept in its configuration table; any batch of the history
// gives the same record. Also the month a new batch is about by default.
#include "app/domain.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tessivo {

// Where step 3 took the recipients from.
enum class FuenteDestinatarios { CATALOGO, ARCHIVO, PEGADO };

// Stored texts: "catalogo", "archivo", "pegado".
QString texto(FuenteDestinatarios f);
std::optional<FuenteDestinatarios> fuente_desde_texto(QStringView s);

struct EleccionEnvio {
    std::optional<std::int64_t> plantilla_id;
    QString plantilla_nombre;  // to name it when it no longer exists
    TipoEnvio tipo = TipoEnvio::MASIVO;
    QString periodo;  // of the batch it comes from: "noviembre 2026"
    FuenteDestinatarios fuente = FuenteDestinatarios::CATALOGO;
    QStringList rfcs;      // the recipients, by RFC, in their order
    QString archivo;       // the spreadsheet read (ARCHIVO)
    QString pegado;        // the pasted lines (PEGADO)
    bool boveda = false;   // documents from the vault folders of the period
    QStringList carpetas;  // folders read besides (or instead of) the vault
    QStringList extras;    // extra files handed out by name (from a history batch)
};

// Configuration keys of the remembered batch.
namespace ultimo_envio {
inline constexpr const char* CLAVE_PLANTILLA_ID = "asistente.ultimo.plantilla_id";
inline constexpr const char* CLAVE_PLANTILLA = "asistente.ultimo.plantilla";
inline constexpr const char* CLAVE_TIPO = "asistente.ultimo.tipo";
inline constexpr const char* CLAVE_PERIODO = "asistente.ultimo.periodo";
inline constexpr const char* CLAVE_FUENTE = "asistente.ultimo.fuente";
inline constexpr const char* CLAVE_CLIENTES = "asistente.ultimo.clientes";  // JSON array of RFCs
inline constexpr const char* CLAVE_ARCHIVO = "asistente.ultimo.archivo";
inline constexpr const char* CLAVE_PEGADO = "asistente.ultimo.pegado";
inline constexpr const char* CLAVE_BOVEDA = "asistente.ultimo.boveda";      // "1" or "0"
inline constexpr const char* CLAVE_CARPETAS = "asistente.ultimo.carpetas";  // JSON array of paths
// How many days into a month its documents may still be missing from the
// vault before the month is the default period (see periodo_sugerido).
inline constexpr int DIAS_DE_GRACIA = 10;
}  // namespace ultimo_envio

// Keeps `e` as the data folder's last batch, in one unit of work.
void recordar_envio(const EleccionEnvio& e);
// The last batch kept, or absent when none was (or it names no template and
// no recipient: nothing to repeat).
std::optional<EleccionEnvio> envio_recordado();

// The record of a batch of the history: its template, type and period; its
// recipients by RFC (from the catalogue when every one of them is a client,
// otherwise as pasted lines with the addresses the batch used); its documents'
// origin (the vault when they were filed there, else their folders); and its
// extra files that still exist. Absent when the batch does not exist.
std::optional<EleccionEnvio> eleccion_de_lote(std::int64_t envio_id);

// "noviembre 2026".
QString texto_periodo(const QDate& fecha);
// The first day of the month a new batch is about: this month, except in its
// first DIAS_DE_GRACIA days while the vault has nothing filed under it yet,
// when the documents being sent are still last month's.
QDate periodo_sugerido(const QDate& hoy, bool boveda_tiene_el_mes);
// Whether any RFC folder of the vault has a folder for the month of `fecha`.
bool boveda_tiene_mes(const QDate& fecha);
// periodo_sugerido for today and the vault configured.
QDate periodo_por_defecto(const QDate& hoy = QDate::currentDate());

}  // namespace tessivo
