/*
 * Seeds the current database and a folder of PDFs with demonstration content. llenar_demostracion
 * drives everything in a fixed order: it creates the client catalogue, overwrites the SMTP
 * settings, writes fixture PDFs for the first eight clients, points the vault at a folder under
 * carpeta and imports the downloads into it, then records three send batches. Clients are referred
 * to everywhere by their position in clientes_demostracion, so that vector's order decides which
 * client gets which documents and which item states. Each database step runs in its own session.
 */
#include "tests/support/demostracion.h"

#include "app/core/boveda.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "tests/support/pdf_fixture.h"

#include <QDir>

namespace tessivo::pruebas {

const std::vector<ClienteDemo>& clientes_demostracion() {
    // Built once, on the first call, as a function-local static, so the returned reference stays
    // valid for the whole test run.
    static const std::vector<ClienteDemo> clientes{
        {"TRA0908214M1", "TRANSPORTES RAMIREZ ALVARADO SA DE CV", "TRA", "contabilidad@transportesra.mx"},
        {"CMA120315AB3", "COMERCIALIZADORA DEL MAR SA DE CV", "CMAR", "pagos@comermar.mx"},
        {"PIN1803224R8", "PANADERIA LA INDUSTRIAL SA DE CV", "PINDUS", "admin@laindustrial.mx"},
        {"ACE150710QX2", "ACEROS DEL CENTRO SA DE CV", "ACERO", "fiscal@acerosdelcentro.mx"},
        {"GSN1106309T5", "GRUPO SERVICIOS DEL NORTE SC", "GSN", "direccion@gsnorte.mx"},
        {"DLA200205MN4", "DISTRIBUIDORA LAGUNA SA DE CV", "LAGUNA", "conta@dlaguna.mx"},
        {"CEV0711198P6", "CONSTRUCTORA EL VALLE SA DE CV", "VALLE", "obras@cevalle.mx"},
        {"HUR1409186D1", "HOTELERA URBANA SAPI DE CV", "HURB", "finanzas@hotelurbana.mx"},
        {"AGR1702137W9", "AGRICOLA LOS ROBLES SPR DE RL", "ROBLES", "losrobles@agricola.mx"},
        {"FEGL850612HJ7", "LUCIA FERNANDEZ GARZA", "", "lucia.fernandez@correo.mx"},
        {"MOSR790101KL3", "ROBERTO MORALES SANCHEZ", "", "rmorales@correo.mx"},
        {"VAPM911120TT0", "MARIANA VALDES PEREZ", "", "mariana.valdes@correo.mx"},
    };
    return clientes;
}

namespace {

// All clients are created in one session. crear takes no alias, so a client with a non-empty alias
// is written a second time with actualizar, and the last three clients, whose aliases are empty,
// keep none.
void crear_clientes() {
    session_scope([](Sesion& s) {
        ClienteRepo repo(s);
        for (const ClienteDemo& c : clientes_demostracion()) {
            Cliente nuevo = repo.crear(c.rfc, c.razon_social, {c.correo});
            if (!c.alias.isEmpty()) {
                nuevo.alias = c.alias;
                repo.actualizar(nuevo);
            }
        }
    });
}

void configurar_correo() {
    // Loads the stored settings and overwrites only the SMTP fields before saving, so every other
    // setting survives.
    Ajustes a = SettingsService().cargar();
    a.smtp.proveedor = ProveedorCorreo::MICROSOFT_365;
    a.smtp.host = QStringLiteral("smtp.office365.com");
    a.smtp.puerto = 587;
    a.smtp.seguridad = QStringLiteral("STARTTLS");
    a.smtp.usuario = QStringLiteral("envios@orlesa.mx");
    a.smtp.remitente = QStringLiteral("envios@orlesa.mx");
    a.smtp.nombre_visible = QStringLiteral("Orlesa Contadores");
    SettingsService().guardar(a);
}

// The first eight clients have documents this month; three of them lack one kind, and the
// eighth has last month's certificate.
QString escribir_descargas(const QString& carpeta, const QDate& mes) {
    const QString descargas = QDir(carpeta).filePath(QStringLiteral("Descargas"));
    QDir().mkpath(descargas);
    const QDir d(descargas);
    const auto& clientes = clientes_demostracion();
    int n = 0;
    // Only catalogue positions 0 to 7 receive documents; the remaining four clients have nothing
    // in the downloads folder.
    for (size_t i = 0; i < 8; ++i) {
        const ClienteDemo& c = clientes[i];
        // Each client's documents share one day of mes: position 0 gets day 1 and position 7 gets
        // day 8.
        const QDate dia(mes.year(), mes.month(), 1 + int(i));
        const auto archivo = [&](const char* base) {
            // n is shared by every file name in the call, so names never repeat: client 0 writes
            // descarga_1, 32D_2, opinion_imss_3 and infonavit_4, and client 1 starts at
            // descarga_5.
            return d.filePath(QStringLiteral("%1_%2.pdf").arg(QString::fromLatin1(base), QString::number(++n)));
        };
        // Every kind's options carry the client's name and a single page.
        const auto opciones = [&](auto o) {
            // Takes the options by value and returns the changed copy, so the same lambda serves
            // every options type that has these two fields.
            o.razon_social = c.razon_social;
            o.paginas = 1;
            return o;
        };
        // The last one's certificate is still last month's: the vault lends it to this month.
        escribir_csf(archivo("descarga"), c.rfc, i == 7 ? dia.addMonths(-1) : dia, opciones(OpcionesCsf{}));
        OpcionesOpinionSat sat = opciones(OpcionesOpinionSat{});
        // Only position 5 gets a negative SAT opinion; all others keep the default sentido.
        if (i == 5) sat.sentido = Sentido::NEGATIVO;
        escribir_opinion_sat(archivo("32D"), c.rfc, dia, sat);
        // i % 3 != 2 leaves out the IMSS opinion for positions 2 and 5, the only matches below 8.
        if (i % 3 != 2) escribir_opinion_imss(archivo("opinion_imss"), c.rfc, dia, opciones(OpcionesOpinionImss{}));
        escribir_infonavit(archivo("infonavit"), c.rfc, dia, opciones(OpcionesInfonavit{}));
    }
    return descargas;
}

// One history item to create: cliente is a position in the catalogue, and a null error leaves the
// item's error unset.
struct ItemDemo {
    size_t cliente;
    EstadoItem estado;
    const char* error;
};

// Creates one batch and all its items inside a single session and returns the new batch id.
std::int64_t crear_lote(const std::optional<Plantilla>& plantilla, const QString& periodo, const QDateTime& inicio,
                        const std::vector<ItemDemo>& items) {
    return session_scope([&](Sesion& s) {
        EnvioRepo repo(s);
        Envio e = repo.crear(plantilla, texto(TipoEnvio::MASIVO), periodo, QStringLiteral("envios@orlesa.mx"));
        int minuto = 0;
        for (const ItemDemo& d : items) {
            const ClienteDemo& c = clientes_demostracion()[d.cliente];
            EnvioItem it;
            it.envio_id = e.id;
            it.rfc = c.rfc;
            it.razon_social = c.razon_social;
            it.destinatarios = c.correo;
            it.asunto_final = QStringLiteral("Documentos de cumplimiento de %1 - %2").arg(periodo, c.razon_social);
            it.cuerpo_final = QStringLiteral("<p>Estimado cliente:</p><p>Le compartimos sus documentos.</p>");
            it.estado = texto(d.estado);
            if (d.error) it.error = QString::fromUtf8(d.error);
            // Only sent items advance minuto, so their timestamps are one minute apart: the k-th
            // sent item is stamped inicio plus k minutes.
            if (d.estado == EstadoItem::ENVIADO) it.enviado_en = inicio.addSecs(60 * ++minuto);
            // Skipped items count zero attempts; sent and failed items count one.
            it.intentos = d.estado == EstadoItem::OMITIDO ? 0 : 1;
            repo.agregar_item(it);
        }
        // The batch is read back after its items are added, then given its start and end times.
        // The end is one minute past the last sent item: 11 sent items end at inicio plus 12
        // minutes.
        Envio completo = *repo.por_id(e.id);
        completo.iniciado_en = inicio;
        completo.terminado_en = inicio.addSecs(60 * (minuto + 1));
        repo.actualizar(completo);
        repo.recalcular_totales(completo);
        return e.id;
    });
}

}  // namespace

Demostracion llenar_demostracion(const QString& carpeta, const QDate& mes) {
    Demostracion d;
    crear_clientes();
    configurar_correo();

    d.descargas = escribir_descargas(carpeta, mes);
    d.boveda = QDir(carpeta).filePath(QStringLiteral("Documentos Fiscales"));
    BovedaService boveda;
    // The vault's root is set before importar, so the downloaded PDFs are filed under
    // carpeta/Documentos Fiscales.
    boveda.fijar_ruta(d.boveda);
    boveda.importar({d.descargas});

    // With no templates, every batch gets std::nullopt. With exactly one template, the second
    // batch falls back to the first.
    const auto plantillas = session_lectura([](Sesion& s) { return PlantillaRepo(s).listar(); });
    const std::optional<Plantilla> primera =
        plantillas.empty() ? std::nullopt : std::optional<Plantilla>(plantillas.front());
    const std::optional<Plantilla> segunda = plantillas.size() < 2 ? primera : std::optional<Plantilla>(plantillas[1]);

    const QDate antes = mes.addMonths(-2);
    const QDate pasado = mes.addMonths(-1);
    // Turns a date into a lowercase Spanish month name and the year; month() - 1 indexes the
    // table, so month 3 gives marzo.
    const auto periodo = [](const QDate& f) {
        static const char* const MESES[] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                                            "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(MESES[f.month() - 1]), QString::number(f.year()));
    };
    const char* rechazo = "550 5.1.1 Buzon inexistente";
    std::vector<ItemDemo> todos;
    // The oldest batch, two months before mes, covers the whole catalogue: position 7 fails and
    // the other eleven are sent.
    for (size_t i = 0; i < clientes_demostracion().size(); ++i)
        todos.push_back({i, i == 7 ? EstadoItem::ERROR : EstadoItem::ENVIADO, i == 7 ? rechazo : nullptr});
    // Batches are pushed in date order: two months back, then day 5 and day 7 of last month, which
    // keeps lotes oldest first.
    d.lotes.push_back(
        crear_lote(primera, periodo(antes), QDateTime(QDate(antes.year(), antes.month(), 6), QTime(10, 12)), todos));
    // Last month's first batch sends to positions 0 to 4, and all of them succeed.
    d.lotes.push_back(crear_lote(segunda, periodo(pasado),
                                 QDateTime(QDate(pasado.year(), pasado.month(), 5), QTime(9, 40)),
                                 {{0, EstadoItem::ENVIADO, nullptr},
                                  {1, EstadoItem::ENVIADO, nullptr},
                                  {2, EstadoItem::ENVIADO, nullptr},
                                  {3, EstadoItem::ENVIADO, nullptr},
                                  {4, EstadoItem::ENVIADO, nullptr}}));
    // Last month's second batch mixes states: five sent, two failed with different error texts and
    // one skipped with a reason. Position 0 appears again, so that client is in both of last
    // month's batches.
    d.lotes.push_back(crear_lote(primera, periodo(pasado),
                                 QDateTime(QDate(pasado.year(), pasado.month(), 7), QTime(17, 5)),
                                 {{5, EstadoItem::ENVIADO, nullptr},
                                  {6, EstadoItem::ENVIADO, nullptr},
                                  {7, EstadoItem::ERROR, rechazo},
                                  {8, EstadoItem::ENVIADO, nullptr},
                                  {9, EstadoItem::ERROR, "421 4.7.0 Demasiadas conexiones, intente mas tarde"},
                                  {10, EstadoItem::ENVIADO, nullptr},
                                  {11, EstadoItem::OMITIDO, "Omitido por el usuario"},
                                  {0, EstadoItem::ENVIADO, nullptr}}));
    return d;
}

}  // namespace tessivo::pruebas
