#pragma once
// A large history for the benchmarks: 2,000 batches and 100,000 items (one
// attachment each); batch LOTE_GRANDE holds 1,000 items, the others share
// the rest. Start times are one hour apart, the newest an hour ago, so the
// whole history falls inside the history screen's default six months.
#include "app/data/db.h"
#include "app/data/repos.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDateTime>
#include <QString>

namespace tessivo::bench {

inline constexpr int N_LOTES = 2000;
inline constexpr int N_ITEMS = 100000;
inline constexpr int ITEMS_LOTE_GRANDE = 1000;
inline constexpr qint64 LOTE_GRANDE = 1000;

inline EnvioItem item_de(qint64 envio, int n) {
    EnvioItem it;
    it.envio_id = envio;
    it.rfc = QStringLiteral("ABC0102%1").arg(n % 100000, 5, 10, QLatin1Char('0'));
    it.razon_social = QStringLiteral("Cliente %1 SA de CV").arg(n);
    it.destinatarios = QStringLiteral("contacto%1@cliente.mx, otro@cliente.mx").arg(n);
    it.asunto_final = QStringLiteral("Documentos fiscales de julio 2026 — Cliente %1").arg(n);
    it.cuerpo_final = QStringLiteral(
                          "<p>¡Buen día!</p><p>Le compartimos los documentos fiscales "
                          "del cliente %1 correspondientes a julio 2026.</p>")
                          .arg(n);
    it.estado = n % 10 ? QStringLiteral("ENVIADO") : QStringLiteral("ERROR");
    it.intentos = 1;
    it.enviado_en = QDateTime::currentDateTime();
    EnvioAdjunto a;
    a.nombre_archivo = QStringLiteral("CSF_%1.pdf").arg(n);
    a.ruta = QStringLiteral("/datos/boveda/%1/CSF.pdf").arg(n);
    a.hash_sha256 = QString(64, QLatin1Char('a'));
    a.tipo_doc = QStringLiteral("CSF");
    a.fecha_doc = QDate(2026, 7, 1);
    a.tamano_bytes = 123456;
    it.adjuntos.push_back(a);
    return it;
}

// Creates the database at `ruta` (it becomes the current one) and fills it.
inline void llenar_historial_grande(const QString& ruta) {
    init_db(ruta);
    session_scope([](Sesion& s) {
        EnvioRepo r(s);
        int n = 0;
        const int resto = (N_ITEMS - ITEMS_LOTE_GRANDE) / (N_LOTES - 1);
        for (int i = 1; i <= N_LOTES; ++i) {
            Envio e = r.crear(std::nullopt, QStringLiteral("MASIVO"), QStringLiteral("julio 2026"),
                              QStringLiteral("envios@orlesa.mx"));
            int items = e.id == LOTE_GRANDE ? ITEMS_LOTE_GRANDE : resto;
            if (i == N_LOTES) items = N_ITEMS - n;  // the remainder
            for (int k = 0; k < items; ++k, ++n) {
                EnvioItem it = item_de(e.id, n);
                r.agregar_item(it);
            }
        }
        s.conexion().exec(
            "UPDATE envio SET iniciado_en = strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime', "
            "'-' || (2001 - id) || ' hours') || '000'");
    });
}

}  // namespace tessivo::bench
