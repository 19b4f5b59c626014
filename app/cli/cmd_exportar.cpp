// tessivo-cli exportar: spreadsheets out of the history and the catalogue.
//   exportar historial DESTINO     every batch and every item
//   exportar lote ID DESTINO       one batch
//   exportar clientes DESTINO      the client catalogue
// Prints the path written (".xlsx").
#include "app/cli/cli.h"
#include "app/data/db.h"
#include "app/io/exportaciones_excel.h"

namespace tessivo::cli {
namespace {

const QString USO = QStringLiteral("exportar historial DESTINO | exportar lote ID DESTINO | exportar clientes DESTINO");

int ejecutar(const QStringList& args) {
    if (args.isEmpty()) return uso_incorrecto(USO);
    const QString que = args.first();
    QString ruta;
    if (que == QLatin1String("historial") && args.size() == 2) {
        init_db();
        ruta = excel::exportar_historial(args[1]);
    } else if (que == QLatin1String("lote") && args.size() == 3) {
        bool ok = false;
        const qint64 id = args[1].toLongLong(&ok);
        if (!ok) return uso_incorrecto(USO);
        init_db();
        ruta = excel::exportar_lote(args[2], id);
    } else if (que == QLatin1String("clientes") && args.size() == 2) {
        init_db();
        ruta = excel::exportar_clientes(args[1]);
    } else {
        return uso_incorrecto(USO);
    }
    salida(ruta.toUtf8());
    return 0;
}

const Registro registro{Subcomando{QStringLiteral("exportar"), USO, ejecutar}};

}  // namespace
}  // namespace tessivo::cli
