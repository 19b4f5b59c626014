// tessivo-cli clientes: catalogue chores from the command line.
//   clientes importar ARCHIVO [--columna CAMPO=N]... [--json]
// reads a spreadsheet or CSV, maps its columns (recognised headers, or the
// columns given; N counts from 0) and registers the RFCs the catalogue lacks.
// Rows left out are listed (a bad RFC, an address that is not one); with
// --json the report is one JSON object instead of lines of text.
//   clientes exportar DESTINO
// writes the catalogue as a workbook and prints the path written.
#include "app/cli/cli.h"
#include "app/core/destinatarios.h"
#include "app/data/db.h"
#include "app/formatos/tabla_lector.h"
#include "app/io/exportaciones_excel.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace tessivo::cli {
namespace {

const QString USO = QStringLiteral(
    "clientes importar ARCHIVO [--columna CAMPO=N]... [--json]   "
    "(CAMPO: rfc, razon_social, email, cc, cco; N desde 0) | "
    "clientes exportar DESTINO");

bool campo_conocido(const QString& campo) {
    for (const auto& [nombre, alias] : ALIAS_COLUMNAS)
        if (nombre == campo) return true;
    return false;
}

using Json = nlohmann::ordered_json;

Json a_json(const ResultadoTabla& r, size_t filas) {
    Json problemas = Json::array();
    for (const QString& p : r.problemas) problemas.push_back(p.toStdString());
    Json rechazados = Json::array();
    for (const CorreoRechazadoEnFila& c : r.correos_rechazados)
        rechazados.push_back({{"fila", c.fila},
                              {"rfc", c.rfc.toStdString()},
                              {"campo", c.campo.toStdString()},
                              {"correo", c.texto.toStdString()},
                              {"motivo", c.motivo.toStdString()}});
    return {{"filas_leidas", filas},
            {"clientes_creados", r.creados},
            {"problemas", problemas},
            {"correos_rechazados", rechazados}};
}

int importar(const QStringList& args) {
    QString archivo;
    MapeoColumnas dadas;
    bool json = false;
    static const QRegularExpression forma(QStringLiteral("^([a-z_]+)=(\\d+)$"));
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--columna")) {
            if (i + 1 >= args.size()) return uso_incorrecto(USO);
            const auto m = forma.match(args[++i].trimmed());
            bool ok = false;
            const int n = m.hasMatch() ? m.captured(2).toInt(&ok) : -1;
            if (!m.hasMatch() || !ok || !campo_conocido(m.captured(1))) return uso_incorrecto(USO);
            dadas[m.captured(1)] = n;
        } else if (a == QLatin1String("--json")) {
            json = true;
        } else if (a.startsWith(QLatin1String("--")) || !archivo.isEmpty()) {
            return uso_incorrecto(USO);
        } else {
            archivo = a;
        }
    }
    if (archivo.isEmpty()) return uso_incorrecto(USO);

    TablaImportada tabla;
    try {
        tabla = leer_tabla(archivo);
    } catch (const std::exception& e) {
        error(QStringLiteral("No se pudo leer: ") + mensaje_de(e));
        return 1;
    }
    for (const QString& aviso : tabla.avisos) error(QStringLiteral("Aviso: ") + aviso);
    // Columns given on the command line win; the rest come from the headers.
    MapeoColumnas mapeo = sugerir_mapeo(tabla.encabezados);
    for (const auto& [campo, n] : dadas) mapeo[campo] = n;
    if (!mapeo.count(QStringLiteral("rfc"))) {
        error(QStringLiteral("No se encontró la columna del RFC; indíquela con --columna rfc=N."));
        return 1;
    }

    init_db();
    const ResultadoTabla r = desde_tabla(tabla, mapeo, true);
    if (json) {
        salida(QByteArray::fromStdString(a_json(r, tabla.filas.size()).dump(2)));
        return 0;
    }
    salida(QStringLiteral("Filas leidas: %1").arg(tabla.filas.size()).toUtf8());
    salida(QStringLiteral("Clientes creados: %1").arg(r.creados).toUtf8());
    if (!r.problemas.isEmpty()) {
        salida(QStringLiteral("Problemas: %1").arg(r.problemas.size()).toUtf8());
        for (const QString& p : r.problemas) salida(p.toUtf8());
    }
    if (!r.correos_rechazados.empty())
        salida(QStringLiteral("Correos rechazados: %1").arg(r.correos_rechazados.size()).toUtf8());
    return 0;
}

int ejecutar(const QStringList& args) {
    if (args.isEmpty()) return uso_incorrecto(USO);
    if (args.first() == QLatin1String("importar")) return importar(args.mid(1));
    if (args.first() == QLatin1String("exportar") && args.size() == 2) {
        init_db();
        salida(excel::exportar_clientes(args[1]).toUtf8());
        return 0;
    }
    return uso_incorrecto(USO);
}

const Registro registro{Subcomando{QStringLiteral("clientes"), USO, ejecutar}};

}  // namespace
}  // namespace tessivo::cli
