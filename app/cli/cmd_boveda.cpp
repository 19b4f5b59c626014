// tessivo-cli boveda: files PDFs into the document vault, re-files it and
// shows what it holds.
#include "app/cli/cli.h"
#include "app/core/boveda.h"
#include "app/data/db.h"

#include <nlohmann/json.hpp>

namespace tessivo::cli {
namespace {

using Json = nlohmann::ordered_json;

const QString USO = QStringLiteral(
    "boveda importar [--mover] [--raiz DIR] RUTA... | boveda clasificar [--raiz DIR] | "
    "boveda inventario [--raiz DIR]");

// Shorthand for the JSON library, which takes std::string; the conversion goes through
// toStdString.
std::string s(const QString& t) { return t.toStdString(); }

// Flattens a result into an ordered_json object, so keys print in the order written. Conflicts and
// warnings come as pairs, omitted files as records with path and reason, and por_tipo is keyed by
// each kind's stored text.
Json a_json(const ResultadoBoveda& r) {
    Json conflictos = Json::array(), omitidos = Json::array(), avisos = Json::array();
    for (const auto& [ruta, motivo] : r.conflictos) conflictos.push_back({{"ruta", s(ruta)}, {"motivo", s(motivo)}});
    for (const auto& o : r.omitidos) omitidos.push_back({{"ruta", s(o.ruta)}, {"motivo", s(o.motivo)}});
    for (const auto& [archivo, aviso] : r.avisos) avisos.push_back({{"archivo", s(archivo)}, {"aviso", s(aviso)}});
    Json por_tipo = Json::object();
    for (const auto& [tipo, n] : r.por_tipo) por_tipo[s(texto(tipo))] = n;
    Json rfcs = Json::array();
    for (const QString& rfc : r.rfcs) rfcs.push_back(s(rfc));
    return Json{{"resumen", s(r.resumen())},  {"guardados", r.guardados},
                {"duplicados", r.duplicados}, {"conflictos", conflictos},
                {"omitidos", omitidos},       {"avisos", avisos},
                {"por_tipo", por_tipo},       {"rfcs", rfcs},
                {"leidos", r.leidos},         {"cancelado", r.cancelado}};
}

// Shared progress callback for importar and reclasificar, written through progreso so stdout keeps
// only the JSON; for example, position 3 of 10 prints "[3/10] name".
void mostrar_progreso(int pos, int total, const QString& archivo) {
    progreso(QStringLiteral("[%1/%2] %3").arg(pos).arg(total).arg(archivo));
}

int ejecutar(const QStringList& args) {
    if (args.isEmpty()) return uso_incorrecto(USO);
    const QString accion = args.first();
    bool mover = false;
    std::optional<QString> raiz;
    QStringList rutas;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // --mover counts only for importar; with any other action it reaches the "--" branch and
        // ends in bad usage.
        if (a == QLatin1String("--mover") && accion == QLatin1String("importar")) {
            mover = true;
        } else if (a == QLatin1String("--raiz")) {
            // --raiz without a value is bad usage; otherwise the next argument is consumed so it
            // is not taken as a path, and a repeated --raiz keeps the last one.
            if (i + 1 >= args.size()) return uso_incorrecto(USO);
            raiz = args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            return uso_incorrecto(USO);
        } else {
            // Plain words collect as paths; clasificar and inventario then reject any path through
            // the final else.
            rutas << a;
        }
    }

    // The database opens only after the arguments are accepted, so bad usage returns 2 without
    // touching it.
    init_db();
    // raiz stays unset when --raiz is absent; each action reports the root in use from b.ruta().
    BovedaService b(raiz);
    Json j;
    if (accion == QLatin1String("importar")) {
        if (rutas.isEmpty()) return uso_incorrecto(USO);
        j = a_json(b.importar(rutas, mover, true, mostrar_progreso));
        j["raiz"] = s(b.ruta());
    } else if (accion == QLatin1String("clasificar") && rutas.isEmpty()) {
        j = a_json(b.reclasificar(mostrar_progreso));
        j["raiz"] = s(b.ruta());
    } else if (accion == QLatin1String("inventario") && rutas.isEmpty()) {
        Json inv = Json::object();
        // The inventory nests as RFC, then month, then the list of PDF paths.
        for (const auto& [rfc, meses] : b.inventario()) {
            Json m = Json::object();
            for (const auto& [mes, pdfs] : meses) {
                Json lista = Json::array();
                for (const QString& p : pdfs) lista.push_back(s(p));
                m[s(mes)] = lista;
            }
            inv[s(rfc)] = m;
        }
        Json est = Json::object();
        for (const auto& [clave, n] : b.estadisticas()) est[s(clave)] = n;
        Json sueltos = Json::array();
        for (const QString& p : b.sueltos()) sueltos.push_back(s(p));
        j = Json{{"raiz", s(b.ruta())}, {"inventario", inv}, {"estadisticas", est}, {"sueltos", sueltos}};
    } else {
        return uso_incorrecto(USO);
    }
    // The whole report is printed as one JSON block indented by two spaces.
    salida(QByteArray::fromStdString(j.dump(2)));
    return 0;
}

const Registro registro{{QStringLiteral("boveda"), USO, ejecutar}};

}  // namespace
}  // namespace tessivo::cli
