// The month from end to end through the real main window: a factory
// template, six clients of the catalogue, a folder of fixture PDFs, matching,
// validation, preview and the batch sent to the local SMTP peer; then what the
// peer received (read back with Python's email package) and what the history
// recorded. Also a refused mailbox resent from the history, a cancel during
// the pause and closing the window while a batch runs; and the month counted
// in user actions, the first time and when it is repeated the month after.
#include "app/core/envio.h"
#include "app/core/historial.h"
#include "app/core/inicio.h"
#include "app/core/settings.h"
#include "app/core/ultimo_envio.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/texto/texto.h"
#include "app/ui/trabajadores/worker_envio.h"
#include "app/ui/ventana_principal.h"
#include "app/ui/vista_historial.h"
#include "app/ui/vista_inicio.h"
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
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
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

    // Steps 1 to 4 as a user goes through them, every client of the
    // catalogue chosen; leaves the wizard on step 5.
    void hasta_validacion(AsistenteEnvio* a) {
        QListWidget* lista = a->paso_plantilla()->lista();
        const auto hallados = lista->findItems(PLANTILLA, Qt::MatchStartsWith);
        ASSERT_EQ(hallados.size(), 1);
        lista->setCurrentItem(hallados.first());
        ASSERT_TRUE(a->paso_plantilla()->completo());
        a->siguiente();
        ASSERT_EQ(a->indice(), 1);
        a->siguiente();  // mass batch, this month

        ASSERT_EQ(a->indice(), 2);
        a->paso_destinatarios()->seleccionar_todo();
        ASSERT_TRUE(a->paso_destinatarios()->completo());
        a->siguiente();

        ASSERT_EQ(a->indice(), 3);
        PasoDocumentos* docs = a->paso_documentos();
        docs->agregar_origenes({m_carpeta});
        docs->procesar();
        ASSERT_TRUE(esperar_hasta([&] { return !docs->procesando() && docs->completo(); }));
        a->siguiente();
        ASSERT_EQ(a->indice(), 4);
    }

    // Steps 1 to 6; leaves the wizard on step 7.
    void llegar_al_envio(AsistenteEnvio* a) {
        hasta_validacion(a);
        if (::testing::Test::HasFatalFailure()) return;
        a->siguiente();
        ASSERT_TRUE(esperar_hasta([&] { return !a->preparando(); }));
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

    // The client (by number) a message went to, checked to be its only
    // recipient and not one already in `vistos`, where it is added; 0 when
    // the address is no client's.
    int cliente_unico(const MensajeGuardado& m, std::set<int>& vistos) {
        EXPECT_EQ(m.destinatarios.size(), 1);
        int i = 0;
        for (int k = 1; k <= CLIENTES; ++k)
            if (m.destinatarios.value(0) == direccion(k)) i = k;
        EXPECT_NE(i, 0) << m.destinatarios.join(',').toStdString();
        if (i != 0) {
            EXPECT_TRUE(vistos.insert(i).second) << "dos correos para el cliente " << i;
        }
        return i;
    }

    // Checks that each message went to one client only, with that client's
    // documents; returns the clients (by number) that received one.
    std::set<int> destinatarios_recibidos(const ServidorSMTP& srv) {
        std::set<int> r;
        for (const MensajeGuardado& m : srv.mensajes()) {
            const int i = cliente_unico(m, r);
            if (i == 0) continue;
            EXPECT_EQ(pdfs_de(m), esperado(i)) << "cliente " << i;
        }
        return r;
    }

    // The contents of the PDFs a message carries.
    static std::set<QString> huellas_de(const MensajeGuardado& m) {
        std::set<QString> r;
        for (const auto& [nombre, huella] : pdfs_de(m)) r.insert(huella);
        return r;
    }

    // Each message went to one client only, with exactly the documents that
    // client has in the folder now; returns the clients that got one.
    std::set<int> recibieron_lo_suyo(const std::vector<MensajeGuardado>& mensajes) {
        std::set<int> r;
        for (const MensajeGuardado& m : mensajes) {
            const int i = cliente_unico(m, r);
            if (i == 0) continue;
            std::set<QString> suyos;
            for (const QString& pdf : m_clientes.at(i).pdfs) suyos.insert(hash_archivo(pdf));
            EXPECT_EQ(huellas_de(m), suyos) << "cliente " << i;
        }
        return r;
    }

    // The month after: this month's downloads replace the last ones in the
    // same folder (other names, other contents).
    void nuevo_mes() {
        const QDate hoy = QDate::currentDate();
        for (auto& [i, c] : m_clientes) {
            for (const QString& pdf : c.pdfs) QFile::remove(pdf);
            const QString csf = QDir(m_carpeta).filePath(QStringLiteral("nueva_%1a.pdf").arg(i));
            const QString sat = QDir(m_carpeta).filePath(QStringLiteral("nueva_%1b.pdf").arg(i));
            escribir_documento(csf, TipoDoc::CSF, c.rfc, hoy.addDays(-1), 2);
            escribir_documento(sat, TipoDoc::OPINION_SAT, c.rfc, hoy.addDays(-1), 2);
            c.pdfs = {csf, sat};
        }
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

// The user, as the counted tests drive the program: every action a person
// performs (a click, a typed field, a file or folder chosen in a dialog, an
// answer to a question box, a key) goes through hacer(), which counts it.
// Only what a person could reach is done: a hidden or disabled widget fails.
class Usuario {
public:
    explicit Usuario(prueba::DialogosPrueba& dialogos) : m_dialogos(dialogos) {}

    int acciones() const { return m_acciones; }
    const QStringList& bitacora() const { return m_bitacora; }

    void clic(QAbstractButton* boton) {
        ASSERT_NE(boton, nullptr);
        ASSERT_TRUE(boton->isVisible() && boton->isEnabled()) << boton->text().toStdString();
        hacer(QStringLiteral("clic ") + boton->text(), [&] { QTest::mouseClick(boton, Qt::LeftButton); });
    }
    void clic(QListWidget* lista, QListWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(lista->isVisible());
        lista->scrollToItem(item);
        const QPoint centro = lista->visualItemRect(item).center();
        hacer(QStringLiteral("clic ") + item->text(),
              [&] { QTest::mouseClick(lista->viewport(), Qt::LeftButton, {}, centro); });
    }
    // The folder the next folder dialog is answered with.
    void elegir_carpeta(const QString& ruta) {
        hacer(QStringLiteral("carpeta ") + ruta, [&] { m_dialogos.archivos.enqueue({ruta}); });
    }
    // The answer the next question box gets (its button, clicked).
    void responder(bool si) {
        hacer(si ? QStringLiteral("responder Sí") : QStringLiteral("responder No"),
              [&] { m_dialogos.respuestas.enqueue(si); });
    }
    void teclear(QWidget* campo, const QString& texto) {
        hacer(QStringLiteral("teclear ") + texto, [&] { QTest::keyClicks(campo, texto); });
    }
    void tecla(QWidget* destino, Qt::Key tecla, Qt::KeyboardModifiers mod = Qt::NoModifier) {
        hacer(QStringLiteral("tecla"), [&] { QTest::keyClick(destino, tecla, mod); });
    }

private:
    template <class F>
    void hacer(const QString& que, F&& accion) {
        ++m_acciones;
        m_bitacora << que;
        accion();
        QCoreApplication::processEvents();
    }

    prueba::DialogosPrueba& m_dialogos;
    int m_acciones = 0;
    QStringList m_bitacora;
};

QPushButton* boton_con_texto(QWidget* dentro, const QString& texto) {
    for (QPushButton* b : dentro->findChildren<QPushButton*>())
        if (b->text() == texto && b->isVisible()) return b;
    return nullptr;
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
    EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("preguntar")).titulo, QStringLiteral("Confirmar envío"));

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

    // The batch is spent: its messages cannot be started again, nor reached
    // by going back, and with everything delivered there is nothing to resend.
    EXPECT_FALSE(a->boton_atras()->isEnabled());
    a->atras();
    EXPECT_EQ(a->indice(), 6);
    EXPECT_FALSE(paso->boton_iniciar()->isEnabled());
    EXPECT_TRUE(paso->boton_reenviar()->isHidden());
    const int recibidos = int(srv.mensajes().size());
    m_dialogos->respuestas.enqueue(true);
    paso->boton_iniciar()->click();
    EXPECT_EQ(int(srv.mensajes().size()), recibidos);
}

// The month as it really comes: besides the six clients, one with no
// document at all, one whose "opinion" is a bank receipt named like one, one
// whose "opinion" is an HTML error page saved as .pdf, and a certificate of a
// taxpayer outside the batch loaded by hand for client 1 and confirmed. What
// the server received is read back: every document is the recipient's own
// unless the user confirmed that row, nothing recognised only by its name
// travels, every message that lacks a document was flagged in the preview,
// and nobody gets the batch twice.
TEST_F(EnvioCompleto, UnMesConArchivosEnganososLlegaSoloConLoQueEsDeCadaQuien) {
    const QDate hoy = QDate::currentDate();
    auto alta = [](int i) {
        session_scope([&](Sesion& s) {
            ClienteRepo(s).crear(rfc_prueba(i), QStringLiteral("Cliente %1").arg(i), {direccion(i)});
        });
    };
    for (int i : {7, 8, 9}) alta(i);
    // Their opinions are real; their "certificates" are not (a missing SAT
    // opinion would block the row, a missing certificate does not).
    const QString sat8 = QDir(m_carpeta).filePath(QStringLiteral("descarga_8b.pdf"));
    const QString sat9 = QDir(m_carpeta).filePath(QStringLiteral("descarga_9b.pdf"));
    escribir_documento(sat8, TipoDoc::OPINION_SAT, rfc_prueba(8), hoy.addDays(-2), 1);
    escribir_documento(sat9, TipoDoc::OPINION_SAT, rfc_prueba(9), hoy.addDays(-2), 1);
    const QString recibo = QDir(m_carpeta).filePath(rfc_prueba(8) + QStringLiteral("_constancia_julio.pdf"));
    escribir_pdf_lineas(recibo, {{QStringLiteral("BANCO DEL NORTE SA"), QStringLiteral("Comprobante de pago"),
                                  QStringLiteral("Importe 1,500.00 MXN")}});
    const QString html = QDir(m_carpeta).filePath(QStringLiteral("csf ") + rfc_prueba(9) + ".pdf");
    escribir_archivo(html, "<html><body>Error 500</body></html>");
    const QString sueltos = m_datos.ruta(QStringLiteral("sueltos"));
    QDir().mkpath(sueltos);
    const QString ajeno = QDir(sueltos).filePath(QStringLiteral("constancia.pdf"));
    escribir_documento(ajeno, TipoDoc::CSF, rfc_prueba(10), hoy.addDays(-1), 1);

    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    configurar(srv);
    VentanaPrincipal v;
    v.show();
    v.mostrar(QStringLiteral("asistente"));
    AsistenteEnvio* a = v.asistente();
    hasta_validacion(a);
    ASSERT_FALSE(HasFatalFailure());

    PasoValidacion* val = a->paso_validacion();
    auto fila = [&](int i) {
        for (size_t k = 0; k < val->filas().size(); ++k)
            if (val->filas()[k].rfc == rfc_prueba(i)) return int(k);
        return -1;
    };
    ASSERT_EQ(val->filas().size(), 9u);
    EXPECT_FALSE(val->filas()[size_t(fila(7))].enviable());
    EXPECT_TRUE(val->filas()[size_t(fila(8))].documentos.at(TipoDoc::CSF).por_revisar.has_value());
    EXPECT_TRUE(val->filas()[size_t(fila(9))].documentos.at(TipoDoc::CSF).por_revisar.has_value());
    // Client 1's certificate replaced by hand with someone else's, and confirmed.
    m_dialogos->archivos.enqueue({ajeno});
    m_dialogos->respuestas.enqueue(true);
    val->cargar_manual(fila(1), TipoDoc::CSF);
    ASSERT_TRUE(esperar_hasta([&] { return !val->cargando(); }));
    ASSERT_TRUE(val->filas()[size_t(fila(1))].documentos.at(TipoDoc::CSF).ajeno_confirmado);
    a->siguiente();
    ASSERT_TRUE(esperar_hasta([&] { return !a->preparando(); }));
    ASSERT_EQ(a->indice(), 5) << m_dialogos->ultimo().texto.toStdString();

    // Clients 1..5, 8 and 9 go; 6 is blocked and 7 has nothing.
    const std::vector<PreparadoEnvio> preparados = a->paso_preview()->preparados();
    ASSERT_EQ(preparados.size(), 7u);
    std::set<QString> advertidos;
    for (const PreparadoEnvio& p : preparados)
        if (!p.advertencias().isEmpty()) advertidos.insert(p.fila.rfc);
    EXPECT_EQ(advertidos, (std::set<QString>{rfc_prueba(1), rfc_prueba(8), rfc_prueba(9)}));
    EXPECT_EQ(a->paso_preview()->metrica_advertencias()->valor()->text(), QStringLiteral("3"));
    a->siguiente();
    enviar(a);

    // What the server received, message by message.
    const QString engano_recibo = hash_archivo(recibo), engano_html = hash_archivo(html);
    std::set<int> recibieron;
    for (const MensajeGuardado& m : srv.mensajes()) {
        ASSERT_EQ(m.destinatarios.size(), 1);
        int i = 0;
        for (int k = 1; k <= 9; ++k)
            if (m.destinatarios[0] == direccion(k)) i = k;
        ASSERT_NE(i, 0);
        EXPECT_TRUE(recibieron.insert(i).second) << "dos correos para el cliente " << i;
        const std::map<QString, QString> pdfs = pdfs_de(m);
        for (const auto& [nombre, huella] : pdfs) {
            EXPECT_NE(huella, engano_recibo);
            EXPECT_NE(huella, engano_html);
            // Every attachment names the RFC printed in it: the recipient's,
            // or the other taxpayer's on the one row the user confirmed.
            const QString esperado_rfc = (i == 1 && nombre.startsWith("Constancia")) ? rfc_prueba(10) : rfc_prueba(i);
            EXPECT_TRUE(nombre.contains("_" + esperado_rfc + "_")) << nombre.toStdString();
        }
        if (i == 1) {
            EXPECT_EQ(pdfs.size(), 2u);
            EXPECT_TRUE(std::any_of(pdfs.begin(), pdfs.end(),
                                    [&](const auto& par) { return par.second == hash_archivo(ajeno); }));
        } else if (i == 8 || i == 9) {
            ASSERT_EQ(pdfs.size(), 1u);
            EXPECT_EQ(pdfs.begin()->second, hash_archivo(i == 8 ? sat8 : sat9));
        } else {
            EXPECT_EQ(pdfs, esperado(i)) << "cliente " << i;
        }
    }
    EXPECT_EQ(recibieron, (std::set<int>{1, 2, 3, 4, 5, 8, 9}));
}

// Client 3's mail goes to two addresses and the first one is refused: the
// copy reaches the second. Step 7 then offers only what was not accepted, and
// the resend delivers to the refused address alone, never again to the one
// that accepted, from step 5 with the rows the history built.
TEST_F(EnvioCompleto, UnBuzonRechazadoSeReenviaSoloAEseBuzon) {
    const int rechazado = 3;
    const QString copia = QStringLiteral("copia3@ejemplo.mx");
    session_scope([&](Sesion& s) { ClienteRepo(s).crear_o_actualizar(rfc_prueba(rechazado), {}, {copia}); });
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

    int a_la_copia = 0;
    for (const MensajeGuardado& m : srv.mensajes())
        if (m.destinatarios == QStringList{copia}) ++a_la_copia;
    EXPECT_EQ(a_la_copia, 1);
    EXPECT_EQ(int(srv.mensajes().size()), CLIENTES - 1);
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

    // Never the whole batch again: only what was not accepted.
    EXPECT_FALSE(paso->boton_iniciar()->isEnabled());
    ASSERT_FALSE(paso->boton_reenviar()->isHidden());

    // The mailbox is fixed; the user sends what was not accepted.
    ServidorSMTP arreglado;
    ASSERT_TRUE(arreglado.iniciado()) << arreglado.error().toStdString();
    configurar(arreglado);
    const qint64 original = HistoryService().listar()[0].id;
    paso->boton_reenviar()->click();
    ASSERT_TRUE(esperar_hasta([&] { return v.asistente()->es_reenvio(); }, 5000));

    AsistenteEnvio* nuevo = v.asistente();
    EXPECT_EQ(v.pila()->currentWidget(), nuevo);
    EXPECT_EQ(nuevo->paso_plantilla()->plantilla()->nombre, PLANTILLA);
    // Straight to step 5, with the row as the history built it.
    ASSERT_EQ(nuevo->indice(), 4);
    EXPECT_FALSE(nuevo->boton_atras()->isEnabled());
    const auto& filas = nuevo->paso_validacion()->filas();
    ASSERT_EQ(filas.size(), 1u);
    EXPECT_EQ(filas[0].rfc, rfc_prueba(rechazado));
    EXPECT_EQ(filas[0].correos, QStringList{direccion(rechazado)});
    EXPECT_EQ(filas[0].documentos.size(), 2u);
    nuevo->siguiente();
    ASSERT_TRUE(esperar_hasta([&] { return !nuevo->preparando(); }));
    ASSERT_EQ(nuevo->indice(), 5) << m_dialogos->ultimo().texto.toStdString();
    EXPECT_EQ(nuevo->paso_preview()->metrica_envian()->valor()->text(), QStringLiteral("1"));
    nuevo->siguiente();
    ASSERT_EQ(nuevo->indice(), 6);
    enviar(nuevo);

    ASSERT_EQ(arreglado.mensajes().size(), 1u);
    EXPECT_EQ(arreglado.mensajes()[0].destinatarios, QStringList{direccion(rechazado)});
    EXPECT_EQ(pdfs_de(arreglado.mensajes()[0]), esperado(rechazado));
    EXPECT_EQ(nuevo->paso_envio()->resumen()->tipo(), TipoMensaje::EXITO);
    const auto lotes = HistoryService().listar();
    ASSERT_EQ(lotes.size(), 2u);
    const auto items = HistoryService().detalle(lotes[0].id);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].rfc, rfc_prueba(rechazado));
    EXPECT_EQ(items[0].estado, EstadoItem::ENVIADO);
    EXPECT_NE(lotes[0].id, original);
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
                      QStringLiteral("Cancelando: se detendrá después del correo en curso..."));
            ASSERT_TRUE(esperar_hasta([&] { return paso->completo() && !a->enviando(); }));
            EXPECT_EQ(paso->resumen()->tipo(), TipoMensaje::AVISO);
            EXPECT_TRUE(paso->resumen()->text().contains(
                QStringLiteral("El lote se canceló a medias; lo enviado ya quedó registrado.")));
            EXPECT_FALSE(a->boton_atras()->isEnabled());
            EXPECT_FALSE(paso->boton_reenviar()->isHidden());
        } else {
            m_dialogos->respuestas.enqueue(true);
            EXPECT_TRUE(v.close());
            EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("preguntar")).titulo, QStringLiteral("Envío en curso"));
            EXPECT_FALSE(a->enviando());
        }
        EXPECT_EQ(srv.mensajes().size(), antes + 1);
        const ResumenLote lote = HistoryService().listar()[0];
        EXPECT_TRUE(lote.cancelado);
        EXPECT_EQ(lote.exitosos, 1);
        EXPECT_EQ(lote.omitidos, 1);
    }
}

// The month in user actions, from the program's start to the batch sent,
// counted by Usuario: the first month through every step, and the month
// after through "Repetir el envío de ..." on the home screen, which lands on
// step 5 with this month's documents read; validation, preview and the
// confirmation are still looked at. Both months end with every client
// holding exactly its own documents of that month, read back from the peer.
TEST_F(EnvioCompleto, ElPrimerMesCuestaMenosDeQuinceAccionesYElSiguienteMenosDeSeis) {
    // Every client can go this month: client 6's opinion is recent as well.
    Cliente6& sexto = m_clientes[BLOQUEADO];
    escribir_documento(sexto.pdfs[1], TipoDoc::OPINION_SAT, sexto.rfc, QDate::currentDate().addDays(-2), 1);
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    configurar(srv);
    const std::set<int> todos = de_1_a(CLIENTES, 0);

    int primer_mes = 0;
    {
        VentanaPrincipal v;
        v.show();
        auto* inicio = qobject_cast<VistaInicio*>(v.pantalla(QStringLiteral("inicio")));
        ASSERT_NE(inicio, nullptr);
        EXPECT_FALSE(inicio->tarjeta_repetir()->isVisible());  // nothing to repeat yet
        Usuario u(*m_dialogos);
        u.clic(v.barra_lateral()->boton(QStringLiteral("asistente")));
        AsistenteEnvio* a = v.asistente();
        EXPECT_FALSE(a->nota()->isVisible());
        QListWidget* lista = a->paso_plantilla()->lista();
        const auto hallados = lista->findItems(PLANTILLA, Qt::MatchStartsWith);
        ASSERT_EQ(hallados.size(), 1);
        u.clic(lista, hallados.first());
        u.clic(a->boton_siguiente());
        u.clic(a->boton_siguiente());
        u.clic(a->paso_destinatarios()->findChild<QPushButton*>(QStringLiteral("seleccionarTodo")));
        u.clic(a->boton_siguiente());
        PasoDocumentos* docs = a->paso_documentos();
        u.elegir_carpeta(m_carpeta);  // the answer the folder dialog gets
        u.clic(boton_con_texto(docs->tarjeta_origen(), QStringLiteral("Agregar carpeta...")));
        u.clic(docs->boton_procesar());
        ASSERT_TRUE(esperar_hasta([&] { return !docs->procesando() && docs->completo(); }));
        u.clic(a->boton_siguiente());
        ASSERT_EQ(a->indice(), 4);
        u.clic(a->boton_siguiente());
        ASSERT_TRUE(esperar_hasta([&] { return !a->preparando() && a->indice() == 5; }))
            << m_dialogos->ultimo().texto.toStdString();
        u.clic(a->boton_siguiente());
        u.responder(true);  // "Confirmar envío"
        u.clic(a->paso_envio()->boton_iniciar());
        ASSERT_TRUE(esperar_hasta([&] { return a->paso_envio()->completo() && !a->enviando(); }, 60000));
        primer_mes = u.acciones();
        EXPECT_LE(primer_mes, 15) << u.bitacora().join(QStringLiteral(" | ")).toStdString();
    }
    EXPECT_EQ(recibieron_lo_suyo(srv.mensajes()), todos);

    // Next month the program starts again, with new PDFs in the folder.
    const size_t del_primero = srv.mensajes().size();
    nuevo_mes();
    int segundo_mes = 0;
    {
        VentanaPrincipal v;
        v.show();
        auto* inicio = qobject_cast<VistaInicio*>(v.pantalla(QStringLiteral("inicio")));
        ASSERT_NE(inicio, nullptr);
        const std::optional<EleccionEnvio> recordado = envio_recordado();
        ASSERT_TRUE(recordado.has_value());
        ASSERT_TRUE(inicio->tarjeta_repetir()->isVisible());
        EXPECT_EQ(inicio->boton_repetir()->text(), QStringLiteral("Repetir el envío de ") + recordado->periodo);
        Usuario u(*m_dialogos);
        u.clic(inicio->boton_repetir());
        AsistenteEnvio* a = v.asistente();
        EXPECT_EQ(v.pila()->currentWidget(), a);
        ASSERT_TRUE(esperar_hasta([&] { return !a->repitiendo(); }));
        ASSERT_EQ(a->indice(), 4) << a->nota()->text().toStdString();
        EXPECT_TRUE(a->nota()->isVisible());
        EXPECT_EQ(a->nota()->tipo(), TipoMensaje::INFO);
        EXPECT_TRUE(a->nota()->text().startsWith(QStringLiteral("Como el envío de %1: plantilla «%2», 6 cliente(s) del "
                                                                "catálogo")
                                                     .arg(recordado->periodo, PLANTILLA)))
            << a->nota()->text().toStdString();
        // Step 5 as usual: one row per client, this month's documents.
        ASSERT_EQ(a->paso_validacion()->filas().size(), 6u);
        EXPECT_EQ(a->paso_validacion()->enviables().size(), 6u);
        u.clic(a->boton_siguiente());
        ASSERT_TRUE(esperar_hasta([&] { return !a->preparando() && a->indice() == 5; }))
            << m_dialogos->ultimo().texto.toStdString();
        EXPECT_EQ(a->paso_preview()->metrica_envian()->valor()->text(), QStringLiteral("6"));
        u.clic(a->boton_siguiente());
        u.responder(true);
        u.clic(a->paso_envio()->boton_iniciar());
        ASSERT_TRUE(esperar_hasta([&] { return a->paso_envio()->completo() && !a->enviando(); }, 60000));
        segundo_mes = u.acciones();
        EXPECT_LE(segundo_mes, 6) << u.bitacora().join(QStringLiteral(" | ")).toStdString();
    }
    const std::vector<MensajeGuardado> todos_los_mensajes = srv.mensajes();
    const std::vector<MensajeGuardado> del_segundo(todos_los_mensajes.begin() + long(del_primero),
                                                   todos_los_mensajes.end());
    EXPECT_EQ(recibieron_lo_suyo(del_segundo), todos);
    RecordProperty("acciones_primer_mes", primer_mes);
    RecordProperty("acciones_mes_repetido", segundo_mes);
    std::printf("Acciones: primer mes %d, mes repetido %d\n", primer_mes, segundo_mes);
}

// What was remembered and is gone now: the template deleted, one of the
// folders removed, a client made inactive. The wizard opens with the rest
// chosen and says each in its note; the repeat stops where the user must
// decide, without a crash, and goes on from there as usual.
TEST_F(EnvioCompleto, LoRecordadoQueYaNoExisteSeExplicaEnLaNotaYElRestoSigue) {
    const QString desaparecida = m_datos.ruta(QStringLiteral("descargas_noviembre"));
    QDir().mkpath(desaparecida);
    const qint64 borrada = session_scope([](Sesion& s) {
        Plantilla p;
        p.nombre = QStringLiteral("Plantilla de noviembre");
        p.asunto = QStringLiteral("Documentos");
        p.cuerpo_html = QStringLiteral("<p>Hola</p>");
        return PlantillaRepo(s).guardar(p).id;
    });
    EleccionEnvio e;
    e.plantilla_id = borrada;
    e.plantilla_nombre = QStringLiteral("Plantilla de noviembre");
    e.periodo = QStringLiteral("noviembre 2026");
    for (int i = 1; i <= CLIENTES; ++i) e.rfcs << rfc_prueba(i);
    e.carpetas = {m_carpeta, desaparecida};
    recordar_envio(e);
    ASSERT_TRUE(QDir(desaparecida).removeRecursively());
    session_scope([&](Sesion& s) {
        PlantillaRepo(s).eliminar(borrada);
        Cliente c = *ClienteRepo(s).por_rfc(rfc_prueba(2));
        c.activo = false;
        ClienteRepo(s).actualizar(c);
    });
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    configurar(srv);

    const QString sin_plantilla =
        QStringLiteral("La plantilla «Plantilla de noviembre» ya no existe: elija otra en el paso 1.");
    const QString sin_carpeta = QStringLiteral("La carpeta %1 ya no existe: agregue la de este mes en el paso 4.")
                                    .arg(QDir::toNativeSeparators(desaparecida));
    const QString inactivo =
        QStringLiteral("El cliente Cliente 2 (%1) ya no está activo: no se incluye.").arg(rfc_prueba(2));

    VentanaPrincipal v;
    v.show();
    // Opening the wizard the usual way: the note, and the rest chosen.
    v.mostrar(QStringLiteral("asistente"));
    AsistenteEnvio* a = v.asistente();
    EXPECT_TRUE(a->nota()->isVisible());
    EXPECT_EQ(a->nota()->tipo(), TipoMensaje::AVISO);
    EXPECT_TRUE(
        a->nota()->text().startsWith(QStringLiteral("Como el envío de noviembre 2026: 5 cliente(s) del "
                                                    "catálogo")))
        << a->nota()->text().toStdString();
    for (const QString& frase : {sin_plantilla, sin_carpeta, inactivo})
        EXPECT_TRUE(a->nota()->text().contains(frase)) << a->nota()->text().toStdString();
    EXPECT_FALSE(a->paso_plantilla()->completo());

    // The repeat from the home screen stops on step 1, where the choice is the user's.
    v.mostrar(QStringLiteral("inicio"));
    auto* inicio = qobject_cast<VistaInicio*>(v.pantalla(QStringLiteral("inicio")));
    ASSERT_TRUE(inicio->tarjeta_repetir()->isVisible());
    inicio->boton_repetir()->click();
    a = v.asistente();
    ASSERT_TRUE(esperar_hasta([&] { return !a->repitiendo(); }));
    EXPECT_EQ(a->indice(), 0);
    for (const QString& frase : {sin_plantilla, sin_carpeta, inactivo})
        EXPECT_TRUE(a->nota()->text().contains(frase)) << a->nota()->text().toStdString();

    QListWidget* lista = a->paso_plantilla()->lista();
    lista->setCurrentItem(lista->findItems(PLANTILLA, Qt::MatchStartsWith).value(0));
    a->siguiente();
    a->siguiente();
    ASSERT_EQ(a->indice(), 2);
    QStringList rfcs;
    for (const Destinatario& d : a->paso_destinatarios()->destinatarios()) rfcs << d.rfc;
    EXPECT_EQ(rfcs.size(), 5);
    EXPECT_FALSE(rfcs.contains(rfc_prueba(2)));
    a->siguiente();
    ASSERT_EQ(a->indice(), 3);
    EXPECT_EQ(a->paso_documentos()->origenes(), QStringList{m_carpeta});

    // With the template back and only the vanished folder, the repeat stops
    // on step 4: there is nothing to read.
    const qint64 plantilla = session_lectura([](Sesion& s) { return PlantillaRepo(s).por_nombre(PLANTILLA)->id; });
    e.plantilla_id = plantilla;
    e.plantilla_nombre = PLANTILLA;
    e.carpetas = {desaparecida};
    recordar_envio(e);
    // The wizard holds work: No keeps it as it is, Yes drops it.
    v.mostrar(QStringLiteral("inicio"));
    m_dialogos->respuestas.enqueue(false);
    inicio->boton_repetir()->click();
    EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("preguntar")).titulo, QStringLiteral("Empezar de nuevo"));
    EXPECT_EQ(v.asistente(), a);
    EXPECT_EQ(a->indice(), 3);
    m_dialogos->respuestas.enqueue(true);
    inicio->boton_repetir()->click();
    a = v.asistente();
    ASSERT_TRUE(esperar_hasta([&] { return !a->repitiendo(); }));
    EXPECT_EQ(a->indice(), 3);
    EXPECT_TRUE(a->nota()->text().contains(sin_carpeta));
    EXPECT_TRUE(a->nota()->text().contains(QStringLiteral("No hay de dónde leer los documentos de este mes")))
        << a->nota()->text().toStdString();
    EXPECT_TRUE(srv.mensajes().empty());
}

// "Duplicar como envío nuevo" makes a new batch like the one selected in the
// history: its template and clients, this month's reading, landing on step 5.
TEST_F(EnvioCompleto, DuplicarUnLoteDelHistorialLlegaALaValidacionConLoDeEseLote) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    configurar(srv);
    VentanaPrincipal v;
    v.show();
    v.mostrar(QStringLiteral("asistente"));
    llegar_al_envio(v.asistente());
    ASSERT_FALSE(HasFatalFailure());
    enviar(v.asistente());
    const size_t enviados = srv.mensajes().size();
    const ResumenLote lote = HistoryService().listar().at(0);

    v.mostrar(QStringLiteral("historial"));
    auto* historial = qobject_cast<VistaHistorial*>(v.pantalla(QStringLiteral("historial")));
    ASSERT_EQ(historial->lote_actual(), lote.id);
    historial->boton_duplicar()->click();
    AsistenteEnvio* a = v.asistente();
    EXPECT_EQ(v.pila()->currentWidget(), a);
    ASSERT_TRUE(esperar_hasta([&] { return !a->repitiendo(); }));
    ASSERT_EQ(a->indice(), 4) << a->nota()->text().toStdString();
    EXPECT_FALSE(a->es_reenvio());
    EXPECT_TRUE(a->nota()->text().startsWith(QStringLiteral("Como el lote %1 (%2): plantilla «%3», 6 cliente(s)")
                                                 .arg(QString::number(lote.id), lote.periodo, PLANTILLA)))
        << a->nota()->text().toStdString();
    EXPECT_EQ(a->paso_documentos()->origenes(), QStringList{m_carpeta});
    ASSERT_EQ(a->paso_validacion()->filas().size(), 6u);
    EXPECT_EQ(a->paso_validacion()->enviables().size(), 5u);  // the old opinion still blocks
    EXPECT_EQ(srv.mensajes().size(), enviados);
}
