// tessivo-capturas: opens the real main window on a temporary data folder
// filled with demonstration data and writes one PNG per screen, so that
// people can look at every screen without clicking through the program.
//
//   tessivo-capturas CARPETA [NOMBRE...]   only the named pictures when given
//   tessivo-capturas --lista               the names, one per line
//
// A new screen or wizard step is one more line in CAPTURAS below.
#include "app/core/actualizaciones.h"
#include "app/core/boveda.h"
#include "app/core/inicio.h"
#include "app/core/settings.h"
#include "app/core/ultimo_envio.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/log.h"
#include "app/ui/acerca_de.h"
#include "app/ui/aplicacion.h"
#include "app/ui/dialogo_actualizacion.h"
#include "app/ui/dialogo_columnas.h"
#include "app/ui/dialogos.h"
#include "app/ui/tema.h"
#include "app/ui/traducciones.h"
#include "app/ui/ventana_principal.h"
#include "app/ui/vista_ajustes.h"
#include "app/ui/vista_boveda.h"
#include "app/ui/vista_clientes.h"
#include "app/ui/vista_guia.h"
#include "app/ui/vista_inicio.h"
#include "app/ui/widgets.h"
#include "app/ui/wizard/asistente_envio.h"
#include "app/ui/wizard/paso_destinatarios.h"
#include "app/ui/wizard/paso_documentos.h"
#include "app/ui/wizard/paso_envio.h"
#include "app/ui/wizard/paso_plantilla.h"
#include "app/ui/wizard/paso_validacion.h"
#include "tests/support/demostracion.h"
#include "tests/support/servidor_https.h"
#include "tests/support/servidor_smtp.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <vector>

using namespace tessivo;
using namespace tessivo::ui;

namespace {

constexpr int ANCHO = 1440;
constexpr int ALTO = 900;

// Brings the window to one state and returns the widget to photograph: the
// window itself, or a dialog that is deleted after the picture.
using Preparar = std::function<QWidget*(VentanaPrincipal&)>;

struct Captura {
    const char* nombre;
    Preparar preparar;
};

Preparar seccion(const char* clave) {
    return [clave](VentanaPrincipal& v) -> QWidget* {
        v.mostrar(QString::fromLatin1(clave));
        return &v;
    };
}

// The guide with a search typed in.
QWidget* guia_buscando(VentanaPrincipal& v) {
    v.mostrar(QStringLiteral("guia"));
    if (auto* guia = qobject_cast<VistaGuia*>(v.pantalla(QStringLiteral("guia"))))
        guia->buscador()->setText(QStringLiteral("SMTP"));
    return &v;
}

// Home scrolled to its foot: the feature list and the recent batches.
QWidget* inicio_final(VentanaPrincipal& v) {
    v.mostrar(QStringLiteral("inicio"));
    if (auto* area = v.pantalla(QStringLiteral("inicio"))->findChild<QScrollArea*>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    return &v;
}

// The settings with the account sign-in chosen, as right after signing in.
QWidget* ajustes_oauth2(VentanaPrincipal& v) {
    v.mostrar(QStringLiteral("ajustes"));
    auto* ajustes = qobject_cast<VistaAjustes*>(v.pantalla(QStringLiteral("ajustes")));
    if (!ajustes) return &v;
    if (auto* area = ajustes->findChild<QScrollArea*>()) area->verticalScrollBar()->setValue(0);
    auto* autenticacion = ajustes->findChild<QComboBox*>(QStringLiteral("autenticacion"));
    autenticacion->setCurrentIndex(autenticacion->findData(texto(AutenticacionSMTP::OAUTH2)));
    ajustes->findChild<QLineEdit*>(QStringLiteral("oauth2_client_id"))
        ->setText(QStringLiteral("0f1e2d3c-4b5a-6978-8695-a4b3c2d1e0f9"));
    // No credential store under Xvfb: the line shows what a signed-in account shows.
    const QString cuenta = ajustes->recolectar().smtp.cuenta();
    ajustes->linea_oauth2()->mostrar(QStringLiteral("Sesión iniciada como %1.").arg(cuenta), TipoMensaje::EXITO);
    ajustes->findChild<QPushButton*>(QStringLiteral("cerrar_sesion_oauth2"))->setEnabled(true);
    return &v;
}

// A screen scrolled so that the card titled `tarjeta` sits at the top.
Preparar desplazada(const char* clave, const char* tarjeta) {
    return [clave, tarjeta](VentanaPrincipal& v) -> QWidget* {
        v.mostrar(QString::fromLatin1(clave));
        QWidget* pantalla = v.pantalla(QString::fromLatin1(clave));
        auto* area = pantalla->findChild<QScrollArea*>();
        for (QLabel* titulo : pantalla->findChildren<QLabel*>(QStringLiteral("TituloTarjeta"))) {
            if (area && titulo->text() == QString::fromUtf8(tarjeta)) {
                QApplication::processEvents();
                const int y = titulo->parentWidget()->mapTo(area->widget(), QPoint(0, 0)).y();
                area->verticalScrollBar()->setValue(y);
            }
        }
        return &v;
    };
}

// The wizard on step `paso` (0 to 2) with a template chosen and, on step 3,
// recipients from the source `fuente` (a tab of step 3).
Preparar asistente(int paso, int fuente = PasoDestinatarios::PESTANA_CATALOGO) {
    return [paso, fuente](VentanaPrincipal& v) -> QWidget* {
        // A fresh wizard each time, as "Empezar de nuevo" gives.
        Q_EMIT v.asistente()->reinicio_solicitado();
        v.mostrar(QStringLiteral("asistente"));
        v.statusBar()->clearMessage();
        AsistenteEnvio* a = v.asistente();
        a->paso_plantilla()->lista()->setCurrentRow(0);
        for (int i = 0; i < paso; ++i) a->siguiente();
        if (paso < 2) return &v;
        PasoDestinatarios* p = a->paso_destinatarios();
        p->pestanas()->setCurrentIndex(fuente);
        if (fuente == PasoDestinatarios::PESTANA_CATALOGO) {
            for (int fila = 0; fila < p->tabla_catalogo()->rowCount(); fila += 2)
                p->tabla_catalogo()->item(fila, 0)->setCheckState(Qt::Checked);
        } else if (fuente == PasoDestinatarios::PESTANA_ARCHIVO) {
            static QTemporaryDir carpeta;
            const QString ruta = carpeta.filePath(QStringLiteral("destinatarios_julio.csv"));
            QFile archivo(ruta);
            if (archivo.open(QIODevice::WriteOnly)) {
                archivo.write(
                    "RFC,Razón social,Correo,Copia\n"
                    "MOVL820314JT5,Luis Morales Vega,luis.morales@correo.mx,\n"
                    "TRA0908214M1,Transportes del Bajio SA de CV,pagos@tbajio.mx,conta@tbajio.mx\n"
                    "XAXX010101000,Publico en general,,\n"
                    "RFC-MALO,Sin RFC,nadie@correo.mx,\n");
                archivo.close();
            }
            p->elegir_archivo(ruta);
            while (p->leyendo()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        } else {
            p->pegado()->setPlainText(
                QStringLiteral("ACE150710QX2\nMOVL820314JT5; Luis Morales Vega; luis.morales@correo.mx\n"
                               "esto no es un RFC"));
        }
        return &v;
    };
}

// The vault with the tree opened on its first RFC (its months and files).
QWidget* boveda_abierta(VentanaPrincipal& v) {
    v.mostrar(QStringLiteral("boveda"));
    if (auto* boveda = qobject_cast<VistaBoveda*>(v.pantalla(QStringLiteral("boveda")))) {
        boveda->arbol()->collapseAll();
        if (QTreeWidgetItem* rfc = boveda->arbol()->topLevelItem(0)) {
            rfc->setExpanded(true);
            for (int i = 0; i < rfc->childCount(); ++i) rfc->child(i)->setExpanded(true);
        }
    }
    return &v;
}

// The client dialog on the catalogue's first client.
QWidget* cliente_editar(VentanaPrincipal& v) {
    v.mostrar(QStringLiteral("clientes"));
    auto* clientes = qobject_cast<VistaClientes*>(v.pantalla(QStringLiteral("clientes")));
    const QModelIndex primero = clientes->tabla()->model()->index(0, 0);
    auto* dialogo = new DialogoCliente(primero.data(VistaClientes::ROL_ID).toLongLong(), &v);
    dialogo->adjustSize();
    dialogo->show();
    return dialogo;
}

// The loading dialog with a small CSV read and its columns suggested.
QWidget* clientes_importar(VentanaPrincipal& v) {
    static QTemporaryDir carpeta;
    const QString ruta = QDir(carpeta.path()).filePath(QStringLiteral("clientes_nuevos.csv"));
    QFile f(ruta);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(
            "RFC;Razón social;Correo;CC;Oculta\n"
            "SOTA880412MN4;SOFIA TAPIA ARRIAGA;sofia.tapia@correo.mx;;\n"
            "CRE100301AB7;CONSTRUCTORA REAL DEL ESTE SA DE "
            "CV;pagos@crealeste.mx;conta@crealeste.mx;direccion@crealeste.mx\n"
            "FAR150911QP2;FARMACIAS ARBOLEDA SA DE CV;facturas@arboleda.mx;;\n");
        f.close();
    }
    v.mostrar(QStringLiteral("clientes"));
    auto* dialogo = new DialogoImportar(&v);
    dialogo->cargar(ruta);
    dialogo->resize(780, dialogo->sizeHint().height());
    dialogo->show();
    return dialogo;
}

InfoActualizacion version_nueva(
    const QString& url = QStringLiteral("https://actualizaciones.orlesa.mx/Tessivo-2.0.0.exe")) {
    return {QStringLiteral("2.0.0"), url, {}, QStringLiteral("2026-08-01")};
}

QWidget* actualizacion(VentanaPrincipal& v) {
    auto* dialogo = new DialogoActualizacionDisponible(version_nueva(), &v);
    dialogo->adjustSize();
    dialogo->show();
    return dialogo;
}

// The dialog after a real download from a local HTTPS server.
QWidget* actualizacion_descargada(VentanaPrincipal& v) {
    static pruebas::ServidorHTTPS servidor;
    static QTemporaryDir descargas;
    if (!servidor.iniciado()) {
        std::fprintf(stderr, "Servidor HTTPS de muestra: %s\n", qPrintable(servidor.error()));
        return actualizacion(v);
    }
    servidor.fijar(QStringLiteral("/Tessivo-2.0.0.exe"), pruebas::RutaHTTP::con(QByteArray(300000, 'x')));
    instalar_destino_actualizaciones(servidor.destino(descargas.path()));
    auto* dialogo =
        new DialogoActualizacionDisponible(version_nueva(servidor.url(QStringLiteral("/Tessivo-2.0.0.exe"))), &v);
    dialogo->show();
    dialogo->boton()->click();
    QElapsedTimer reloj;
    reloj.start();
    while (dialogo->descargando() && reloj.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    dialogo->adjustSize();
    return dialogo;
}

QWidget* acerca_de(VentanaPrincipal& v) {
    auto* dialogo = new DialogoAcercaDe(&v);
    dialogo->adjustSize();
    dialogo->show();
    return dialogo;
}

void asentar_breve() {
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A fresh wizard on step 4 after reading this month's vault folders for
// every client of the catalogue, with the template that asks for the most
// kinds of document.
AsistenteEnvio* asistente_con_documentos(VentanaPrincipal& v) {
    Q_EMIT v.asistente()->reinicio_solicitado();
    v.mostrar(QStringLiteral("asistente"));
    v.statusBar()->clearMessage();
    AsistenteEnvio* a = v.asistente();
    QListWidget* lista = a->paso_plantilla()->lista();
    int mejor = 0;
    size_t tipos = 0;
    for (int i = 0; i < lista->count(); ++i) {
        lista->setCurrentRow(i);
        const auto p = a->paso_plantilla()->plantilla();
        if (p && p->docs_requeridos().size() > tipos) {
            tipos = p->docs_requeridos().size();
            mejor = i;
        }
    }
    lista->setCurrentRow(mejor);
    a->siguiente();
    a->siguiente();
    PasoDestinatarios* destinatarios = a->paso_destinatarios();
    destinatarios->pestanas()->setCurrentIndex(PasoDestinatarios::PESTANA_CATALOGO);
    for (int fila = 0; fila < destinatarios->tabla_catalogo()->rowCount(); ++fila)
        destinatarios->tabla_catalogo()->item(fila, 0)->setCheckState(Qt::Checked);
    a->siguiente();
    PasoDocumentos* documentos = a->paso_documentos();
    documentos->usar_boveda();
    documentos->procesar();
    QElapsedTimer reloj;
    reloj.start();
    while (documentos->procesando() && reloj.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return a;
}

QWidget* paso_documentos(VentanaPrincipal& v) {
    asistente_con_documentos(v);
    return &v;
}

// Answers the page's file choice with one file, as if the user had picked it.
class EligeArchivo : public Dialogos {
public:
    explicit EligeArchivo(QString ruta) : m_ruta(std::move(ruta)) {}
    QString abrir_archivo(QWidget*, const QString&, const QString&, const QString&) override { return m_ruta; }
    // The question about another taxpayer's document: not yet confirmed, so
    // the picture shows the row held back.
    bool preguntar(QWidget*, const QString&, const QString&, const Botones& = {}) override { return false; }

private:
    QString m_ruta;
};

// Step 5 built from step 4's reading, with one row left out.
PasoValidacion* validacion_demo(VentanaPrincipal& v) {
    AsistenteEnvio* a = asistente_con_documentos(v);
    a->siguiente();
    PasoValidacion* paso = a->paso_validacion();
    paso->omitir({2}, true);
    return paso;
}

QWidget* paso_validacion(VentanaPrincipal& v) {
    validacion_demo(v)->seleccionar(0);
    return &v;
}

// The same table scrolled to the documents, after a certificate of another
// client was loaded by hand into the second row.
QWidget* paso_validacion_documentos(VentanaPrincipal& v) {
    PasoValidacion* paso = validacion_demo(v);
    const QDir rfc(QDir(BovedaService().ruta()).filePath(QStringLiteral("TRA0908214M1")));
    const QString ajena = rfc.filePath(rfc.entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0) +
                                       QStringLiteral("/Constancia de Situacion Fiscal (SAT).pdf"));
    auto previo = instalar_dialogos(std::make_unique<EligeArchivo>(ajena));
    paso->cargar_manual(1, TipoDoc::CSF);
    QElapsedTimer reloj;
    reloj.start();
    while (paso->cargando() && reloj.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    instalar_dialogos(std::move(previo));
    asentar_breve();
    paso->seleccionar(1);
    if (auto* pestanas = paso->findChild<QTabWidget*>()) pestanas->setCurrentIndex(2);
    QTableView* tabla = paso->tabla();
    tabla->horizontalScrollBar()->setValue(tabla->horizontalHeader()->sectionPosition(4));
    return &v;
}

// Step 6 of a fresh wizard on the demonstration (steps 1 to 5 as above). The
// batch will go to a local SMTP peer that refuses one client's mailbox; the
// firm's own settings are back in place as soon as the preview holds its
// snapshot, so the settings pictures show them.
pruebas::ServidorSMTP& servidor_de_muestra() {
    static pruebas::ServidorSMTP servidor([] {
        pruebas::OpcionesServidorSMTP o;
        o.rechazar_rcpt = {pruebas::clientes_demostracion().at(2).correo};
        return o;
    }());
    return servidor;
}

AsistenteEnvio* asistente_en_previa(VentanaPrincipal& v) {
    pruebas::ServidorSMTP& servidor = servidor_de_muestra();
    if (!servidor.iniciado()) std::fprintf(stderr, "Servidor SMTP de muestra: %s\n", qPrintable(servidor.error()));
    const Ajustes propios = SettingsService().cargar();
    Ajustes muestra = propios;
    muestra.smtp = servidor.config(pruebas::ServidorSMTP::Modo::LLANO);
    muestra.smtp.remitente = propios.smtp.remitente;
    muestra.limites.pausa_segundos = 0;
    muestra.limites.reintentos = 0;
    SettingsService().guardar(muestra);
    validacion_demo(v);
    AsistenteEnvio* a = v.asistente();
    a->siguiente();
    QElapsedTimer reloj;
    reloj.start();
    while (a->preparando() && reloj.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    SettingsService().guardar(propios);
    return a;
}

QWidget* asistente_previa(VentanaPrincipal& v) {
    asistente_en_previa(v);
    return &v;
}

// Answers Yes to the confirmation of the batch.
class SiAlEnvio : public Dialogos {
public:
    bool preguntar(QWidget*, const QString&, const QString&, const Botones& = {}) override { return true; }
};

// Step 7 after the batch: one mailbox refused, the others delivered.
QWidget* asistente_envio(VentanaPrincipal& v) {
    AsistenteEnvio* a = asistente_en_previa(v);
    a->siguiente();
    PasoEnvio* paso = a->paso_envio();
    auto previos = instalar_dialogos(std::make_unique<SiAlEnvio>());
    paso->boton_iniciar()->click();
    instalar_dialogos(std::move(previos));
    QElapsedTimer reloj;
    reloj.start();
    while ((!paso->completo() || a->enviando()) && reloj.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return &v;
}

// Last month's batch as the home screen remembers it: every active client
// of the demonstration, the template that asks for the most documents, the
// documents from the vault.
void recordar_mes_de_muestra() {
    EleccionEnvio e;
    session_lectura([&](Sesion& s) {
        size_t tipos = 0;
        for (const Plantilla& p : PlantillaRepo(s).listar())
            if (!e.plantilla_id || p.docs_requeridos().size() > tipos) {
                tipos = p.docs_requeridos().size();
                e.plantilla_id = p.id;
                e.plantilla_nombre = p.nombre;
            }
        for (const Cliente& c : ClienteRepo(s).listar(QString(), true)) e.rfcs << c.rfc;
    });
    e.periodo = texto_periodo(QDate::currentDate().addMonths(-1));
    e.boveda = true;
    recordar_envio(e);
}

// Home with "Repetir el envío de ..." offered.
QWidget* inicio_repetir(VentanaPrincipal& v) {
    recordar_mes_de_muestra();
    v.aviso_lote()->hide();  // the notice of the batch sent for the pictures before
    v.mostrar(QStringLiteral("inicio"));
    if (auto* area = v.pantalla(QStringLiteral("inicio"))->findChild<QScrollArea*>())
        area->verticalScrollBar()->setValue(0);
    return &v;
}

// The button pressed: the wizard has read this month's vault folders and
// waits on step 5, its note saying which batch it repeats.
QWidget* asistente_repetido(VentanaPrincipal& v) {
    recordar_mes_de_muestra();
    v.aviso_lote()->hide();
    Q_EMIT v.asistente()->reinicio_solicitado();
    v.mostrar(QStringLiteral("inicio"));
    v.statusBar()->clearMessage();
    if (auto* inicio = qobject_cast<VistaInicio*>(v.pantalla(QStringLiteral("inicio"))))
        inicio->boton_repetir()->click();
    QElapsedTimer reloj;
    reloj.start();
    while (v.asistente()->repitiendo() && reloj.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return &v;
}

const std::vector<Captura> CAPTURAS{
    {"inicio", seccion("inicio")},
    {"inicio-final", inicio_final},
    {"asistente", asistente(0)},
    {"asistente-tipo", asistente(1)},
    {"asistente-catalogo", asistente(2)},
    {"asistente-excel", asistente(2, PasoDestinatarios::PESTANA_ARCHIVO)},
    {"asistente-pegado", asistente(2, PasoDestinatarios::PESTANA_PEGADO)},
    {"asistente-documentos", paso_documentos},
    {"asistente-validacion", paso_validacion},
    {"asistente-validacion-documentos", paso_validacion_documentos},
    {"asistente-previa", asistente_previa},
    {"asistente-envio", asistente_envio},
    {"inicio-repetir", inicio_repetir},
    {"asistente-repetido", asistente_repetido},
    {"boveda", boveda_abierta},
    {"clientes", seccion("clientes")},
    {"clientes-editar", cliente_editar},
    {"clientes-importar", clientes_importar},
    {"plantillas", seccion("plantillas")},
    {"historial", seccion("historial")},
    {"ajustes", seccion("ajustes")},
    {"ajustes-firma", desplazada("ajustes", "Firma del correo (pie de página)")},
    {"ajustes-vigencia", desplazada("ajustes", "Reglas de vigencia por tipo de documento")},
    {"ajustes-final", desplazada("ajustes", "Datos y mantenimiento")},
    {"ajustes-oauth2", ajustes_oauth2},
    {"guia", seccion("guia")},
    {"guia-busqueda", guia_buscando},
    {"acerca-de", acerca_de},
    {"actualizacion", actualizacion},
    {"actualizacion-descargada", actualizacion_descargada},
};

// No box may wait for a person during a run: a question takes its first
// answer (leaving a screen with edits drops them, as the pictures after it
// need), a notice goes to the terminal. Pictures that need another answer
// install their own for the moment.
class SinEsperas : public Dialogos {
public:
    bool preguntar(QWidget*, const QString&, const QString&, const Botones& = {}) override { return true; }
    bool confirmar(QWidget*, const QString&, const QString&, const Botones& = {}) override { return true; }
    int elegir(QWidget*, const QString&, const QString&, const QStringList&, int por_defecto = 0) override {
        return por_defecto;
    }
    void informar(QWidget*, const QString& titulo, const QString& texto) override { decir(titulo, texto); }
    void advertir(QWidget*, const QString& titulo, const QString& texto) override { decir(titulo, texto); }
    void error(QWidget*, const QString& titulo, const QString& texto) override { decir(titulo, texto); }
    QString abrir_archivo(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QStringList abrir_archivos(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString elegir_carpeta(QWidget*, const QString&, const QString&) override { return {}; }
    QString guardar_archivo(QWidget*, const QString&, const QString&, const QString&) override { return {}; }

private:
    static void decir(const QString& titulo, const QString& texto) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(titulo), qPrintable(texto));
    }
};

// Lets layouts, style polishing and deferred work settle before a picture.
void asentar(int ms = 250) {
    QElapsedTimer reloj;
    reloj.start();
    while (reloj.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

int uso() {
    std::fprintf(stderr, "Uso: tessivo-capturas CARPETA [NOMBRE...] | --lista\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return uso();
    if (QString::fromLocal8Bit(argv[1]) == QLatin1String("--lista")) {
        for (const Captura& c : CAPTURAS) std::printf("%s\n", c.nombre);
        return 0;
    }
    const QString destino = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QStringList pedidas;
    for (int i = 2; i < argc; ++i) pedidas << QString::fromLocal8Bit(argv[i]);

    // The demonstration lives and dies with this run; nothing touches the
    // user's own data folder.
    QTemporaryDir temporal;
    if (!temporal.isValid()) {
        std::fprintf(stderr, "No se pudo crear la carpeta temporal.\n");
        return 1;
    }
    const QString datos = QDir(temporal.path()).filePath(QStringLiteral("datos"));
    qputenv("TESSIVO_HOME", datos.toUtf8());

    Aplicacion app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Envio Tessivo"));
    QApplication::setOrganizationName(QStringLiteral("Orlesa"));
    instalar_traducciones_qt(app);
    log::configurar_log(false);
    try {
        preparar_datos();
        pruebas::llenar_demostracion(temporal.path());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "No se pudieron preparar los datos de muestra: %s\n", e.what());
        return 1;
    }
    tema::aplicar(app);
    // The window's own update check must not reach the maker's server, nor
    // open its dialog over the pictures.
    instalar_destino_actualizaciones(
        DestinoActualizaciones{QStringLiteral("https://127.0.0.1:1/update.json"), {}, temporal.path()});

    if (!QDir().mkpath(destino)) {
        std::fprintf(stderr, "No se pudo crear %s\n", qPrintable(destino));
        return 1;
    }
    instalar_dialogos(std::make_unique<SinEsperas>());
    VentanaPrincipal ventana;
    ventana.setGeometry(0, 0, ANCHO, ALTO);
    ventana.show();
    // The pointer rests on the status bar's far end, so no card shows its hover look.
    QCursor::setPos(ANCHO - 2, ALTO - 2);
    asentar(600);

    int escritas = 0;
    for (const Captura& c : CAPTURAS) {
        const QString nombre = QString::fromLatin1(c.nombre);
        if (!pedidas.isEmpty() && !pedidas.contains(nombre)) continue;
        QWidget* objetivo = c.preparar(ventana);
        asentar();
        const QString ruta = QDir(destino).filePath(nombre + QStringLiteral(".png"));
        if (!objetivo->grab().toImage().save(ruta)) {
            std::fprintf(stderr, "No se pudo escribir %s\n", qPrintable(ruta));
            return 1;
        }
        std::printf("%s\n", qPrintable(ruta));
        ++escritas;
        if (objetivo != &ventana) delete objetivo;
    }
    if (escritas == 0) {
        std::fprintf(stderr, "Ninguna captura coincide con lo pedido (vea --lista).\n");
        return 2;
    }
    return 0;
}
