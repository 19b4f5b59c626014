// The month from end to end through the real main window: a factory
// template, six clients of the catalogue, a folder of fixture PDFs, matching,
// validation, preview and the batch sent to the local SMTP peer; then what the
// peer received (read back with Python's email package) and what the history
// recorded. Also a refused mailbox resent from the history, a cancel during
// the pause and closing the window while a batch runs.
#include "app/core/envio.h"
#include "app/core/historial.h"
#include "app/core/inicio.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/texto/texto.h"
#include "app/ui/trabajadores/worker_envio.h"
#include "app/ui/ventana_principal.h"
#include "app/ui/vista_historial.h"
#include "app/ui/widgets.h"
#include "app/ui/wizard/asistente_envio.h"
#include "app/ui/wizard/paso_destinatarios.h"
#include "app/ui/wizard/paso_documentos.h"
#include "app/ui/wizard/paso_envio.h"
#include "app/ui/wizard/paso_plantilla.h"
#include "app/ui/wizard/paso_preview.h"
#include "app/ui/wizard/paso_tipo.h"
#include "app/ui/wizard/paso_validacion.h"
#include "tests/support/entorno.h"
#include "tests/support/gui/dialogos_prueba.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/servidor_smtp.h"
#include "tests/ui/ayudas_ui.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tessivo;
using namespace tessivo::pruebas;
using namespace tessivo::ui;

namespace {

const QString PLANTILLA = QStringLiteral("Opinión de Cumplimiento y Constancia de Situación Fiscal");
constexpr int CLIENTES = 6;
constexpr int BLOQUEADO = 6;  // its SAT opinion is too old, and the rule blocks it

QString direccion(int i) { return QStringLiteral("cliente%1@ejemplo.mx").arg(i); }

struct Cliente6 {
    QString rfc;
    QStringList pdfs;  // the client's own documents in the folder
};

class EnvioCompleto : public ConDatos {
protected:
    void SetUp() override {
        preparar_datos();
        const QDate hoy = QDate::currentDate();
        m_carpeta = m_datos.ruta(QStringLiteral("descargas"));
        QDir().mkpath(m_carpeta);
        for (int i = 1; i <= CLIENTES; ++i) {
            Cliente6 c{rfc_prueba(i), {}};
            session_scope(
                [&](Sesion& s) { ClienteRepo(s).crear(c.rfc, QStringLiteral("Cliente %1").arg(i), {direccion(i)}); });
            // File names say nothing of the client: matching goes by the RFC inside.
            const QString csf = QDir(m_carpeta).filePath(QStringLiteral("descarga_%1a.pdf").arg(i));
            const QString sat = QDir(m_carpeta).filePath(QStringLiteral("descarga_%1b.pdf").arg(i));
            escribir_documento(csf, TipoDoc::CSF, c.rfc, hoy.addDays(-3), 1);
            escribir_documento(sat, TipoDoc::OPINION_SAT, c.rfc, hoy.addDays(i == BLOQUEADO ? -45 : -2), 1);
            c.pdfs = {csf, sat};
            m_clientes[i] = c;
        }
    }

    // Mail to `srv` without login, no pause unless given, quick retries;
    // an old SAT opinion blocks the row.
    void configurar(const ServidorSMTP& srv, double pausa = 0) {
        Ajustes a = SettingsService().cargar();
        a.smtp = srv.config(ServidorSMTP::Modo::LLANO);
        a.limites.pausa_segundos = pausa;
        a.limites.reintentos = 1;
        a.limites.espera_reintento = 0.1;
        a.vigencia[TipoDoc::OPINION_SAT].bloquea = true;
        SettingsService().guardar(a);
    }

    // Steps 1 to 6 as a user goes through them; leaves the wizard on step 7.
    // With `ya_elegido` steps 1 and 3 were filled in by the resend.
    void llegar_al_envio(AsistenteEnvio* a, bool ya_elegido = false) {
        if (!ya_elegido) {
            QListWidget* lista = a->paso_plantilla()->lista();
            const auto hallados = lista->findItems(PLANTILLA, Qt::MatchStartsWith);
            ASSERT_EQ(hallados.size(), 1);
            lista->setCurrentItem(hallados.first());
        }
        ASSERT_TRUE(a->paso_plantilla()->completo());
        a->siguiente();
        ASSERT_EQ(a->indice(), 1);
        a->siguiente();  // mass batch, this month

        ASSERT_EQ(a->indice(), 2);
        if (!ya_elegido) a->paso_destinatarios()->seleccionar_todo();
        ASSERT_TRUE(a->paso_destinatarios()->completo());
        a->siguiente();

        ASSERT_EQ(a->indice(), 3);
        PasoDocumentos* docs = a->paso_documentos();
        docs->agregar_origenes({m_carpeta});
        docs->procesar();
        ASSERT_TRUE(esperar_hasta([&] { return !docs->procesando() && docs->completo(); }));
        a->siguiente();

        ASSERT_EQ(a->indice(), 4);
        a->siguiente();
        ASSERT_EQ(a->indice(), 5) << m_dialogos->ultimo().texto.toStdString();
        a->siguiente();
        ASSERT_EQ(a->indice(), 6);
    }

    // "Iniciar envio", Yes to the confirmation, and the wait for the summary.
    void enviar(AsistenteEnvio* a) {
        m_dialogos->respuestas.enqueue(true);
        a->paso_envio()->boton_iniciar()->click();
        ASSERT_TRUE(esperar_hasta([&] { return a->paso_envio()->completo() && !a->enviando(); }, 60000));
    }

    // The PDFs a message carries: attachment name -> content digest.
    static std::map<QString, QString> pdfs_de(const MensajeGuardado& m) {
        std::map<QString, QString> r;
        const QJsonObject o = leer_mensaje_con_python(m.ruta_eml);
        EXPECT_TRUE(o.value("defectos").toArray().isEmpty());
        for (const QJsonValue& v : o.value("partes").toArray()) {
            const QJsonObject p = v.toObject();
            if (p.value("tipo").toString() == QLatin1String("application/pdf"))
                r[p.value("nombre").toString()] = p.value("sha256").toString();
        }
        return r;
    }

    // Exactly client i's two documents, under the names they travel with.
    std::map<QString, QString> esperado(int i) const {
        const Cliente6& c = m_clientes.at(i);
        const QString mes = QDate::currentDate().addDays(-3).toString(QStringLiteral("yyyyMM"));
        const QString mes_sat = QDate::currentDate().addDays(-2).toString(QStringLiteral("yyyyMM"));
        return {{QStringLiteral("Constancia_Situacion_Fiscal_%1_%2.pdf").arg(c.rfc, mes), hash_archivo(c.pdfs[0])},
                {QStringLiteral("Opinion_Cumplimiento_SAT_%1_%2.pdf").arg(c.rfc, mes_sat), hash_archivo(c.pdfs[1])}};
    }

    // Checks that each message went to one client only, with that client's
    // documents; returns the clients (by number) that received one.
    std::set<int> destinatarios_recibidos(const ServidorSMTP& srv) {
        std::set<int> r;
        for (const MensajeGuardado& m : srv.mensajes()) {
            EXPECT_EQ(m.destinatarios.size(), 1);
            int i = 0;
            for (int k = 1; k <= CLIENTES; ++k)
                if (m.destinatarios.value(0) == direccion(k)) i = k;
            EXPECT_NE(i, 0) << m.destinatarios.join(',').toStdString();
            if (i == 0) continue;
            EXPECT_TRUE(r.insert(i).second) << "dos correos para el cliente " << i;
            EXPECT_EQ(pdfs_de(m), esperado(i)) << "cliente " << i;
        }
        return r;
    }

    QString m_carpeta;
    std::map<int, Cliente6> m_clientes;
    prueba::DialogosInstalados m_dialogos;
};

std::set<int> de_1_a(int n, int sin) {
    std::set<int> r;
    for (int i = 1; i <= n; ++i)
        if (i != sin) r.insert(i);
    return r;
}

}  // namespace

TEST_F(EnvioCompleto, ElMesEnteroLlegaACadaClienteConSusDocumentosYQuedaEnElHistorial) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    configurar(srv);

    VentanaPrincipal v;
    v.show();
    v.mostrar(QStringLiteral("asistente"));
    AsistenteEnvio* a = v.asistente();
    llegar_al_envio(a);

    // The preview holds the five sendable clients; the blocked one is listed apart.
    PasoPreview* previa = a->paso_preview();
    EXPECT_EQ(previa->metrica_envian()->valor()->text(), QStringLiteral("5"));
    EXPECT_EQ(previa->metrica_omiten()->valor()->text(), QStringLiteral("1"));
    EXPECT_EQ(previa->metrica_adjuntos()->valor()->text(), QStringLiteral("10"));
    ASSERT_EQ(previa->lista_omitidos()->count(), 1);
    EXPECT_TRUE(previa->lista_omitidos()->item(0)->text().startsWith(rfc_prueba(BLOQUEADO) + " — Cliente 6: "));
    EXPECT_EQ(previa->linea_para()->text(), QStringLiteral("Para: ") + direccion(1));

    PasoEnvio* paso = a->paso_envio();
    EXPECT_EQ(paso->detalle()->text(), QStringLiteral("5 correo(s) por enviar."));
    enviar(a);
    EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("preguntar")).titulo, QStringLiteral("Confirmar envio"));

    EXPECT_EQ(destinatarios_recibidos(srv), de_1_a(CLIENTES, BLOQUEADO));
    EXPECT_EQ(paso->bitacora()->rowCount(), 5);
    EXPECT_EQ(paso->metrica_enviados()->valor()->text(), QStringLiteral("5"));
    EXPECT_EQ(paso->metrica_restantes()->valor()->text(), QStringLiteral("0"));
    EXPECT_EQ(paso->resumen()->tipo(), TipoMensaje::EXITO);

    const auto lotes = HistoryService().listar();
    ASSERT_EQ(lotes.size(), 1u);
    EXPECT_EQ(paso->resumen()->text(), QStringLiteral("Lote terminado: 5 enviado(s), 0 con error, 1 omitido(s). "
                                                      "Historial: lote %1.")
                                           .arg(lotes[0].id));
    EXPECT_EQ(lotes[0].plantilla, PLANTILLA);
    EXPECT_EQ(lotes[0].exitosos, 5);
    EXPECT_EQ(lotes[0].omitidos, 1);
    EXPECT_FALSE(lotes[0].cancelado);
    for (const DetalleItem& it : HistoryService().detalle(lotes[0].id)) {
        const int i = it.rfc.right(2).toInt();
        if (i == BLOQUEADO) {
            EXPECT_EQ(it.estado, EstadoItem::OMITIDO);
            EXPECT_FALSE(it.error.isEmpty());
            EXPECT_TRUE(it.adjuntos.isEmpty());
        } else {
            EXPECT_EQ(it.estado, EstadoItem::ENVIADO) << it.rfc.toStdString();
            QStringList nombres;
            for (const auto& [nombre, huella] : esperado(i)) nombres << nombre;
            EXPECT_EQ(it.adjuntos, nombres);
        }
    }
    EXPECT_EQ(v.statusBar()->currentMessage(), QStringLiteral("Lote %1 guardado en el historial.").arg(lotes[0].id));

    // Back to the preview and forward again: the same messages, ready to go again.
    ASSERT_TRUE(a->boton_atras()->isEnabled());
    a->atras();
    EXPECT_EQ(a->indice(), 5);
    EXPECT_EQ(previa->preparados().size(), 5u);
    a->siguiente();
    EXPECT_FALSE(paso->completo());
    EXPECT_TRUE(paso->boton_iniciar()->isEnabled());
    EXPECT_EQ(paso->bitacora()->rowCount(), 0);
    EXPECT_FALSE(paso->resumen()->isVisible());
    EXPECT_EQ(paso->detalle()->text(), QStringLiteral("5 correo(s) por enviar."));
}

TEST_F(EnvioCompleto, UnBuzonRechazadoSeReenviaDesdeElHistorial) {
    const int rechazado = 3;
    OpcionesServidorSMTP opciones;
    opciones.rechazar_rcpt = {direccion(rechazado)};
    ServidorSMTP srv(opciones);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    configurar(srv);

    VentanaPrincipal v;
    v.show();
    v.mostrar(QStringLiteral("asistente"));
    llegar_al_envio(v.asistente());
    enviar(v.asistente());

    std::set<int> esperados = de_1_a(CLIENTES, BLOQUEADO);
    esperados.erase(rechazado);
    EXPECT_EQ(destinatarios_recibidos(srv), esperados);
    PasoEnvio* paso = v.asistente()->paso_envio();
    EXPECT_EQ(paso->resumen()->tipo(), TipoMensaje::AVISO);
    EXPECT_TRUE(paso->resumen()->text().startsWith(QStringLiteral("Lote terminado: 4 enviado(s), 1 con error, ")));
    EXPECT_EQ(paso->metrica_fallidos()->valor()->text(), QStringLiteral("1"));
    const QTableWidget* log = paso->bitacora();
    int fila_error = -1;
    for (int f = 0; f < log->rowCount(); ++f)
        if (log->item(f, 2)->text() == QLatin1String("Error")) fila_error = f;
    ASSERT_GE(fila_error, 0);
    EXPECT_TRUE(log->item(fila_error, 1)->text().contains(direccion(rechazado)));
    EXPECT_TRUE(log->item(fila_error, 3)->text().contains(QStringLiteral("550")))
        << log->item(fila_error, 3)->text().toStdString();

    const qint64 lote = HistoryService().listar()[0].id;
    std::optional<DetalleItem> fallido;
    for (const DetalleItem& it : HistoryService().detalle(lote))
        if (it.estado == EstadoItem::ERROR) fallido = it;
    ASSERT_TRUE(fallido);
    EXPECT_EQ(fallido->rfc, rfc_prueba(rechazado));

    // The mailbox is fixed; the user resends the failed one from the history.
    ServidorSMTP arreglado;
    ASSERT_TRUE(arreglado.iniciado()) << arreglado.error().toStdString();
    configurar(arreglado);
    v.mostrar(QStringLiteral("historial"));
    auto* historial = qobject_cast<VistaHistorial*>(v.pantalla(QStringLiteral("historial")));
    ASSERT_NE(historial, nullptr);
    historial->findChild<QPushButton*>(QStringLiteral("reenviar"))->click();
    EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("informar")).titulo, QStringLiteral("Reenviar fallidos"));

    AsistenteEnvio* nuevo = v.asistente();
    EXPECT_EQ(v.pila()->currentWidget(), nuevo);
    EXPECT_EQ(nuevo->paso_plantilla()->plantilla()->nombre, PLANTILLA);
    EXPECT_EQ(nuevo->paso_destinatarios()->pegado()->toPlainText(), rfc_prueba(rechazado));
    llegar_al_envio(nuevo, true);
    EXPECT_EQ(nuevo->paso_preview()->metrica_envian()->valor()->text(), QStringLiteral("1"));
    enviar(nuevo);

    EXPECT_EQ(destinatarios_recibidos(arreglado), std::set<int>{rechazado});
    EXPECT_EQ(nuevo->paso_envio()->resumen()->tipo(), TipoMensaje::EXITO);
    const auto lotes = HistoryService().listar();
    ASSERT_EQ(lotes.size(), 2u);
    const auto items = HistoryService().detalle(lotes[0].id);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].rfc, rfc_prueba(rechazado));
    EXPECT_EQ(items[0].estado, EstadoItem::ENVIADO);
}

TEST_F(EnvioCompleto, CancelarEnLaPausaYCerrarLaVentanaDetienenElLoteTrasElCorreoActual) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    configurar(srv, 30);  // a long pause after the first message

    for (bool cerrar : {false, true}) {
        SCOPED_TRACE(cerrar ? "cerrar la ventana" : "cancelar");
        const size_t antes = srv.mensajes().size();
        VentanaPrincipal v;
        v.show();
        v.mostrar(QStringLiteral("asistente"));
        AsistenteEnvio* a = v.asistente();
        llegar_al_envio(a);
        PasoEnvio* paso = a->paso_envio();
        m_dialogos->respuestas.enqueue(true);
        paso->boton_iniciar()->click();
        ASSERT_TRUE(esperar_hasta([&] { return paso->bitacora()->rowCount() == 1; }));
        EXPECT_TRUE(a->enviando());
        EXPECT_FALSE(a->boton_atras()->isEnabled());
        EXPECT_FALSE(a->boton_reiniciar()->isEnabled());

        if (!cerrar) {
            paso->boton_cancelar()->click();
            EXPECT_EQ(paso->detalle()->text(),
                      QStringLiteral("Cancelando: se detendra despues del correo en curso..."));
            ASSERT_TRUE(esperar_hasta([&] { return paso->completo() && !a->enviando(); }));
            EXPECT_EQ(paso->resumen()->tipo(), TipoMensaje::AVISO);
            EXPECT_TRUE(paso->resumen()->text().contains(
                QStringLiteral("El lote se cancelo a medias; lo enviado ya quedo registrado.")));
            EXPECT_TRUE(a->boton_atras()->isEnabled());
        } else {
            m_dialogos->respuestas.enqueue(true);
            EXPECT_TRUE(v.close());
            EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("preguntar")).titulo, QStringLiteral("Envio en curso"));
            EXPECT_FALSE(a->enviando());
        }
        EXPECT_EQ(srv.mensajes().size(), antes + 1);
        const ResumenLote lote = HistoryService().listar()[0];
        EXPECT_TRUE(lote.cancelado);
        EXPECT_EQ(lote.exitosos, 1);
        EXPECT_EQ(lote.omitidos, 1);
    }
}
