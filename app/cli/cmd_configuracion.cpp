// tessivo-cli configuracion: configuration packages.
//   configuracion exportar DESTINO   prints the path written (".tvcfg")
//   configuracion importar ORIGEN    prints the package's summary, then what was applied
#include "app/cli/cli.h"
#include "app/data/db.h"
#include "app/io/paquete_configuracion.h"

namespace tessivo::cli {
namespace {

const QString USO = QStringLiteral("configuracion exportar DESTINO | configuracion importar ORIGEN");

int ejecutar(const QStringList& args) {
    if (args.size() != 2) return uso_incorrecto(USO);
    if (args[0] == QLatin1String("exportar")) {
        init_db();
        salida(paquete_configuracion::exportar(args[1]).toUtf8());
        return 0;
    }
    if (args[0] == QLatin1String("importar")) {
        const ConfiguracionImportada c = paquete_configuracion::leer(args[1]);
        for (const QString& l : c.resumen()) salida(l.toUtf8());
        init_db();
        for (const QString& l : paquete_configuracion::aplicar(c)) salida((QStringLiteral("Aplicado: ") + l).toUtf8());
        return 0;
    }
    return uso_incorrecto(USO);
}

const Registro registro{Subcomando{QStringLiteral("configuracion"), USO, ejecutar}};

}  // namespace
}  // namespace tessivo::cli
