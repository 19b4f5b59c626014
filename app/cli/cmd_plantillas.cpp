// tessivo-cli plantillas: template packages.
//   plantillas exportar DESTINO [NOMBRE...]   all templates, or those named
//   plantillas importar ORIGEN                names that exist are duplicated
#include "app/cli/cli.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/io/paquete_plantillas.h"

namespace tessivo::cli {
namespace {

// Shared usage text: both wrong-argument paths print it, and the registration below uses it so
// that help shows the same wording.
const QString USO = QStringLiteral("plantillas exportar DESTINO [NOMBRE...] | plantillas importar ORIGEN");

int exportar(const QStringList& args) {
    if (args.isEmpty()) return uso_incorrecto(USO);
    // The first argument is the destination and any later ones are template names; with no names,
    // every template from listar() is exported.
    const QStringList nombres = args.mid(1);
    init_db();
    std::vector<Plantilla> elegidas = session_lectura([&](Sesion& s) {
        PlantillaRepo repo(s);
        if (nombres.isEmpty()) return repo.listar();
        std::vector<Plantilla> v;
        for (const QString& n : nombres) {
            auto p = repo.por_nombre(n);
            // A missing name throws inside the read session, so nothing is exported if even one
            // name is unknown; main turns the exception into exit status 1.
            if (!p) throw ErrorTessivo(QStringLiteral("No existe la plantilla %1.").arg(n));
            v.push_back(std::move(*p));
        }
        return v;
    });
    // Named lookups either fill the vector or throw, so this is reached only when the database
    // holds no templates at all.
    if (elegidas.empty()) {
        error(QStringLiteral("No hay plantillas que exportar."));
        return 1;
    }
    salida(paquete_plantillas::exportar(elegidas, args.first()).toUtf8());
    return 0;
}

int importar(const QStringList& args) {
    if (args.size() != 1) return uso_incorrecto(USO);
    // The package is read before init_db, so an unreadable file fails before the database is
    // touched.
    const std::vector<PlantillaImportada> leidas = paquete_plantillas::leer(args.first());
    init_db();
    const paquete_plantillas::ResultadoAplicar r = paquete_plantillas::aplicar(leidas);
    salida(QStringLiteral("Plantillas creadas: %1").arg(r.creadas).toUtf8());
    salida(QStringLiteral("Plantillas reemplazadas: %1").arg(r.reemplazadas).toUtf8());
    // Warnings go to stderr and leave the exit status at 0.
    for (const QString& aviso : r.avisos) error(QStringLiteral("Aviso: ") + aviso);
    return 0;
}

int ejecutar(const QStringList& args) {
    if (args.isEmpty()) return uso_incorrecto(USO);
    if (args.first() == QLatin1String("exportar")) return exportar(args.mid(1));
    if (args.first() == QLatin1String("importar")) return importar(args.mid(1));
    return uso_incorrecto(USO);
}

// Building this static object at start-up adds the subcommand to the table that main dispatches
// from.
const Registro registro{Subcomando{QStringLiteral("plantillas"), USO, ejecutar}};

}  // namespace
}  // namespace tessivo::cli
