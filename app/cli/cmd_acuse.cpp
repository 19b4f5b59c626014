// tessivo-cli acuse ID DESTINO: the PDF delivery receipt of one batch.
// Prints the path written (".pdf").
#include "app/cli/cli.h"
#include "app/data/db.h"
#include "app/io/acuse_pdf.h"

namespace tessivo::cli {
namespace {

const QString USO = QStringLiteral("acuse ID DESTINO");

int ejecutar(const QStringList& args) {
    if (args.size() != 2) return uso_incorrecto(USO);
    bool ok = false;
    const qint64 id = args[0].toLongLong(&ok);
    if (!ok) return uso_incorrecto(USO);
    init_db();
    salida(exportar_acuse(args[1], id).toUtf8());
    return 0;
}

const Registro registro{Subcomando{QStringLiteral("acuse"), USO, ejecutar}};

}  // namespace
}  // namespace tessivo::cli
