// Home screen (status band, counters, recent batches), the user guide and
// its search, and the developer's credit (seal and logo fallback).
#include "app/branding.h"
#include "app/core/inicio.h"
#include "app/core/settings.h"
#include "app/core/ultimo_envio.h"
#include "app/creditos.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/acerca_de.h"
#include "app/ui/tema.h"
#include "app/ui/vista_guia.h"
#include "app/ui/vista_inicio.h"
#include "app/ui/widgets.h"
#include "tests/support/entorno.h"
#include "tests/ui/ayudas_ui.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::pruebas;
using namespace tessivo::ui;

namespace {

// Fixture for the home-screen tests. It runs preparar_datos() before each test, and the band test
// copies whatever templates that leaves in place.
class Inicio : public ConDatos {
protected:
    void SetUp() override { preparar_datos(); }
};

void fijar_smtp(bool configurado) {
    // Starts from the saved settings, so only the SMTP fields change. Port, security and sender
    // are set in both cases, so the host alone separates "configured" from "not configured".
    Ajustes a = SettingsService().cargar();
    a.smtp.host = configurado ? QStringLiteral("smtp.orlesa.mx") : QString();
    a.smtp.puerto = 465;
    a.smtp.seguridad = QStringLiteral("SSL");
    a.smtp.remitente = QStringLiteral("envios@orlesa.mx");
    SettingsService().guardar(a);
}

// A batch never closed; `pendientes` planned messages without an outcome
// make it one the program left half-sent.
void lote_con(int enviados, int fallidos, const QString& plantilla, int pendientes = 0) {
    // Runs in one session. The batch is created first, then its items, then its totals are
    // recounted from those items.
    session_scope([&](Sesion& s) {
        Plantilla p;
        p.nombre = plantilla;
        EnvioRepo repo(s);
        Envio e = repo.crear(p, QStringLiteral("MASIVO"), std::nullopt, QStringLiteral("envios@orlesa.mx"));
        // Items take consecutive RFCs and their states come in blocks: first ENVIADO, then ERROR,
        // then PENDIENTE. For example, lote_con(2, 0, ..., 2) yields items 0–1 sent and items 2–3
        // pending.
        for (int i = 0; i < enviados + fallidos + pendientes; ++i) {
            EnvioItem it;
            it.envio_id = e.id;
            it.rfc = rfc_prueba(i + 1);
            it.destinatarios = QStringLiteral("a@b.mx");
            it.estado = texto(i < enviados              ? EstadoItem::ENVIADO
                              : i < enviados + fallidos ? EstadoItem::ERROR
                                                        : EstadoItem::PENDIENTE);
            repo.agregar_item(it);
        }
        // Reads the batch back by id after the items exist, because `e` was returned before any
        // item was added.
        Envio completo = *repo.por_id(e.id);
        repo.recalcular_totales(completo);
    });
}

// Returns the text of every label in findChildren order. The recent-batches tests index into it as
// three labels per line: date, template and result.
QStringList textos(QWidget* area) {
    QStringList r;
    for (QLabel* l : area->findChildren<QLabel*>()) r << l->text();
    return r;
}

}  // namespace

TEST_F(Inicio, LaBandaDiceLoQueFaltaYSuBotonLlevaSoloAlUltimoDestino) {
    struct Caso {
        bool smtp;
        bool clientes;
        bool plantillas;
        const char* tipo;
        const char* texto;
        const char* boton;
        const char* destino;
    };
    // Each case lacks exactly one requirement, or none in the last case. The band must name that
    // one and its button must lead to the place where it is fixed. The last case quotes the sender
    // and host:port set by fijar_smtp(true).
    const Caso casos[] = {
        {false, true, true, "Aviso",
         "Falta configurar el servidor de correo. Sin eso el asistente llega hasta la vista previa pero no puede "
         "enviar.",
         "Configurar el correo", "ajustes"},
        {true, false, true, "Info",
         "El correo ya está configurado. Falta cargar los clientes: puede darlos de alta a mano o importar un Excel.",
         "Ir a Clientes", "clientes"},
        {true, true, false, "Info", "Ya hay clientes cargados. Cree una plantilla para poder enviar.",
         "Ir a Plantillas", "plantillas"},
        {true, true, true, "Exito", "Todo listo. Se enviará desde envios@orlesa.mx (smtp.orlesa.mx:465).",
         "Comenzar un envío", "asistente"},
    };
    VistaInicio inicio;
    QSignalSpy ir_a(&inicio, &VistaInicio::ir_a);
    // Read once before the loop. Cases with `plantillas` false delete every template, so later
    // cases restore them from this copy.
    const auto plantillas = session_lectura([](Sesion& s) { return PlantillaRepo(s).listar(); });
    for (const Caso& c : casos) {
        fijar_smtp(c.smtp);
        session_scope([&](Sesion& s) {
            ClienteRepo clientes(s);
            // Clients and templates are wiped every iteration, so no case inherits the previous
            // case's data.
            for (const Cliente& cl : clientes.listar()) clientes.eliminar(cl.id);
            if (c.clientes) clientes.crear(rfc_prueba(1), QStringLiteral("Cliente 1"));
            PlantillaRepo repo(s);
            for (const Plantilla& p : repo.listar()) repo.eliminar(p.id);
            if (c.plantillas)
                for (Plantilla p : plantillas) {
                    // The id is cleared before each save, because the row with the old id was just
                    // deleted.
                    p.id = 0;
                    repo.guardar(p);
                }
        });
        inicio.recargar();
        EXPECT_EQ(inicio.banda()->objectName(), QString::fromLatin1(c.tipo)) << c.texto;
        EXPECT_EQ(inicio.texto_banda()->text(), QString::fromUtf8(c.texto));
        EXPECT_EQ(inicio.boton_banda()->text(), QString::fromUtf8(c.boton));
        // Cleared per case so the size check counts only this click's emission.
        ir_a.clear();
        QTest::mouseClick(inicio.boton_banda(), Qt::LeftButton);
        ASSERT_EQ(ir_a.size(), 1) << c.texto;
        EXPECT_EQ(ir_a.at(0).at(0).toString(), QString::fromLatin1(c.destino));
    }
}

// "Repetir el envío de ..." appears only once a batch has been confirmed,
// names that batch's month and says what it will take.
TEST_F(Inicio, ElBotonDeRepetirSaleSoloConUnEnvioRecordado) {
    VistaInicio inicio;
    // Shown so isVisible() means something. A child of a hidden window always reports invisible.
    inicio.show();
    EXPECT_FALSE(inicio.tarjeta_repetir()->isVisible());

    EleccionEnvio e;
    e.plantilla_nombre = QStringLiteral("Opinión mensual");
    e.periodo = QStringLiteral("noviembre 2026");
    // Three RFCs are what produce "los mismos 3 destinatario(s)" in the card text. `boveda` set to
    // true is what makes the text mention taking documents from the vault.
    e.rfcs = {rfc_prueba(1), rfc_prueba(2), rfc_prueba(3)};
    e.boveda = true;
    // The remembered choice is only picked up on recargar(); the card stays hidden until then.
    recordar_envio(e);
    inicio.recargar();
    ASSERT_TRUE(inicio.tarjeta_repetir()->isVisible());
    EXPECT_EQ(inicio.boton_repetir()->text(), QStringLiteral("Repetir el envío de noviembre 2026"));
    EXPECT_EQ(inicio.texto_repetir()->text(),
              QStringLiteral("Abre el asistente con la plantilla «Opinión mensual» y los mismos 3 destinatario(s), "
                             "toma de la bóveda los documentos de este mes y se detiene en la validación: nada sale "
                             "sin que usted lo revise y lo confirme."));
    QSignalSpy pedidos(&inicio, &VistaInicio::repetir_solicitado);
    QTest::mouseClick(inicio.boton_repetir(), Qt::LeftButton);
    EXPECT_EQ(pedidos.count(), 1);
}

TEST_F(Inicio, UnLoteQueQuedoAMediasSeAvisaEnLaBandaYEnSuLinea) {
    fijar_smtp(true);
    session_scope([](Sesion& s) { ClienteRepo(s).crear(rfc_prueba(1), QStringLiteral("Uno")); });
    // An interrupted batch: 4 planned messages, 2 sent and 2 left pending. It is created before
    // the complete one.
    lote_con(2, 0, QStringLiteral("Constancias de julio"), 2);
    lote_con(3, 0, QStringLiteral("Completo"));
    const QDateTime inicio_lote =
        session_lectura([](Sesion& s) { return EnvioRepo(s).listar_lotes().back().iniciado_en; });
    VistaInicio inicio;
    // Checked without recargar(): the freshly built view already shows the interrupted-batch
    // warning.
    EXPECT_EQ(inicio.banda()->objectName(), QStringLiteral("Aviso"));
    EXPECT_EQ(inicio.texto_banda()->text(),
              QStringLiteral("El lote del %1 («Constancias de julio») quedó interrumpido: el programa se detuvo antes "
                             "de terminarlo y 2 correo(s) no se enviaron. Revíselo en el Historial para reenviarlos.")
                  .arg(inicio_lote.toString(QStringLiteral("dd/MM/yyyy HH:mm"))));
    EXPECT_EQ(inicio.boton_banda()->text(), QStringLiteral("Ir al Historial"));
    QSignalSpy ir_a(&inicio, &VistaInicio::ir_a);
    QTest::mouseClick(inicio.boton_banda(), Qt::LeftButton);
    ASSERT_EQ(ir_a.size(), 1);
    EXPECT_EQ(ir_a.at(0).at(0).toString(), QStringLiteral("historial"));
    const QStringList t = textos(inicio.area_recientes());
    // Two batches give 6 labels. t[2] is the newest batch's result and t[5] the older, interrupted
    // one.
    ASSERT_EQ(t.size(), 6);
    EXPECT_EQ(t[2], QStringLiteral("3 de 3 enviados"));
    EXPECT_EQ(t[5], QStringLiteral("2 de 4 enviados  ·  interrumpido, 2 sin enviar"));

    // Once nothing is left unsent (resent meanwhile), all is well again.
    session_scope([](Sesion& s) {
        // Every pending item is marked as resent: it gets a reenviado_lote and a reenviado_en.
        // Then each batch's totals are recomputed. The line must then count those items as sent,
        // giving 4 de 4.
        EnvioRepo repo(s);
        for (const Envio& e : repo.listar()) {
            for (EnvioItem it : e.items)
                if (it.estado == texto(EstadoItem::PENDIENTE)) {
                    it.reenviado_lote = 99;
                    it.reenviado_en = QDateTime::currentDateTime();
                    repo.actualizar_item(it);
                }
            repo.actualizar_totales(e.id);
        }
    });
    inicio.recargar();
    // With no unsent item left, the band goes back to the all-ready state.
    EXPECT_EQ(inicio.banda()->objectName(), QStringLiteral("Exito"));
    EXPECT_EQ(textos(inicio.area_recientes())[5], QStringLiteral("4 de 4 enviados"));
}

TEST_F(Inicio, ContadoresYUltimosEnvios) {
    VistaInicio inicio;
    // A fresh database has no batches, so the counter shows 0 and the list shows only its
    // placeholder sentence.
    EXPECT_EQ(inicio.metrica_lotes()->valor()->text(), QStringLiteral("0"));
    EXPECT_EQ(textos(inicio.area_recientes()),
              QStringList{QStringLiteral("Todavía no hay envíos registrados. En cuanto mande el primer lote aparecerá "
                                         "aquí.")});

    // Six batches: 5+0, 3+2 and four of 1+0. That gives 6 batches and 5+3+4 = 12 delivered, since
    // errors do not count as delivered.
    lote_con(5, 0, QStringLiteral("Constancias de julio"));
    lote_con(3, 2, QStringLiteral("Opiniones"));
    for (int i = 0; i < 4; ++i) lote_con(1, 0, QStringLiteral("Viejo %1").arg(i));
    session_scope([](Sesion& s) {
        ClienteRepo(s).crear(rfc_prueba(1), QStringLiteral("Uno"));
        // The inactive client still counts: the clients metric expects 2.
        Cliente inactivo = ClienteRepo(s).crear(rfc_prueba(2), QStringLiteral("Dos"));
        inactivo.activo = false;
        ClienteRepo(s).actualizar(inactivo);
    });
    inicio.recargar();
    // The template count is read from the repository rather than fixed, because the fixture's data
    // decides it.
    const auto plantillas = session_lectura([](Sesion& s) { return PlantillaRepo(s).listar().size(); });
    EXPECT_EQ(inicio.metrica_clientes()->valor()->text(), QStringLiteral("2"));
    EXPECT_EQ(inicio.metrica_plantillas()->valor()->text(), QString::number(plantillas));
    EXPECT_EQ(inicio.metrica_lotes()->valor()->text(), QStringLiteral("6"));
    EXPECT_EQ(inicio.metrica_entregados()->valor()->text(), QStringLiteral("12"));

    // Five lines, newest first, each with date, template and result.
    const QStringList t = textos(inicio.area_recientes());
    // At most five lines of three labels each, so 15. The oldest batch, "Constancias de julio",
    // was created first and is the one dropped.
    ASSERT_EQ(t.size(), 15);
    EXPECT_EQ(t[1], QStringLiteral("Viejo 3"));
    EXPECT_FALSE(t.contains(QStringLiteral("Constancias de julio")));  // the sixth is left out
    // Index 3*4+1 = 13 is the template label of the fifth line. Newest first, that is "Opiniones",
    // the second batch created.
    EXPECT_EQ(t[3 * 4 + 1], QStringLiteral("Opiniones"));
    EXPECT_EQ(t[3 * 4 + 2], QStringLiteral("3 de 5 enviados  ·  2 con error"));
    EXPECT_EQ(t[2], QStringLiteral("1 de 1 enviados"));
    // The date label is formatted as dd/MM/yyyy HH:mm.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d$")).match(t[0]).hasMatch());
    const auto etiquetas = inicio.area_recientes()->findChildren<QLabel*>();
    // Label 2 is the result of a fully sent batch and is green. Label 14 is the result of the
    // batch with errors and is coral.
    EXPECT_TRUE(etiquetas[2]->styleSheet().contains(tema::texto_de(branding::VERDE).name()));
    EXPECT_TRUE(etiquetas[14]->styleSheet().contains(tema::texto_de(branding::CORAL).name()));

    lote_con(5, 0, QStringLiteral("Nuevo"));
    inicio.recargar();
    // A newer batch takes the top line, so labels 1–2 now belong to it.
    EXPECT_EQ(textos(inicio.area_recientes()).mid(1, 2),
              (QStringList{QStringLiteral("Nuevo"), QStringLiteral("5 de 5 enviados")}));
}

TEST(Guia, LasSeccionesConLosDatosQueDebenDecir) {
    const auto& s = secciones_guia();
    QStringList titulos;
    for (const auto& sec : s) titulos << sec.titulo;
    // Titles are checked in order, because the literals below address sections by position.
    EXPECT_EQ(titulos, (QStringList{"Qué hace el programa", "Antes de empezar", "El asistente, paso a paso",
                                    "El semáforo de vigencia", "Archivos que el programa no reconoce",
                                    "Cuidado con el reparto por nombre", "Plantillas y variables",
                                    "Firma y aviso de confidencialidad", "Después de enviar", "Dónde viven los datos",
                                    "Límites que conviene conocer", "Atajos de teclado"}));
    // Literals that must reach the user exactly as written.
    const std::pair<int, const char*> literales[] = {
        {0, "Constancia de Situación Fiscal (SAT)"},
        {0, "Opinión del cumplimiento 32-D (SAT)"},
        {0, "Opinión de cumplimiento en materia de Seguridad Social (IMSS)"},
        {0, "Constancia de situación fiscal de aportaciones patronales (INFONAVIT)"},
        {0, "<i>Archivos que el programa no reconoce</i>"},
        {1, "«Probar conexión»"},
        {2, "<b>1. Plantilla.</b>"},
        {2, "<b>7. Envío.</b>"},
        {2, "<code>{{ periodo }}</code>"},
        {4, "«Adjunta archivos que el programa no analiza»"},
        {4, "<code>TRA0908214M1</code>"},
        {4, "<code>07_TRA_AC_DIOT_N_2026.pdf</code>"},
        {4, "«Agregar\narchivo a este destinatario»"},
        {6, "<code>{{ folio_sat }}</code>"},
        {6, "<code>.tvpl</code>"},
        {8, "«enviado»"},
        {8, "Mail Delivery System"},
        {9, "<code>%LOCALAPPDATA%\\Tessivo</code>"},
        {9, "<code>C:\\Documentos Fiscales</code>"},
        {9, "«Ajustes → Respaldar base de datos»"},
        {10, "10 MB"},
    };
    // Each literal must appear verbatim in the HTML of the section at that index, including the
    // markup tags and the embedded newline.
    for (const auto& [i, literal] : literales)
        EXPECT_TRUE(s[size_t(i)].html.contains(QString::fromUtf8(literal))) << i << " " << literal;
}

TEST(Guia, BuscarIgnoraMayusculasPeroNoAcentosYMiraElMarcado) {
    VistaGuia guia;
    QListWidget* indice = guia.indice();
    // Lists the titles of the index entries the search left visible, in index order.
    const auto visibles = [&] {
        QStringList r;
        for (int i = 0; i < indice->count(); ++i)
            if (!indice->item(i)->isHidden()) r << indice->item(i)->text();
        return r;
    };
    EXPECT_EQ(indice->currentRow(), 0);
    EXPECT_TRUE(guia.visor()->toPlainText().startsWith(QStringLiteral("Qué hace el programa")));
    // Moves to a section other than the first and keeps its text, to show a failed search leaves
    // the viewer untouched.
    indice->setCurrentRow(3);
    const QString mostrado = guia.visor()->toPlainText();

    // The surrounding spaces are trimmed, as the message quotes «guia» bare. Without the accent it
    // matches nothing, so accents count.
    guia.buscador()->setText(QStringLiteral("  guia "));
    EXPECT_TRUE(visibles().isEmpty());
    EXPECT_FALSE(guia.mensaje()->isHidden());
    EXPECT_EQ(guia.mensaje()->tipo(), TipoMensaje::AVISO);
    EXPECT_EQ(guia.mensaje()->text(), QStringLiteral("Ninguna sección menciona «guia»."));
    EXPECT_EQ(guia.visor()->toPlainText(), mostrado);  // the previous section stays

    // With the accent it matches two sections. The current row jumps to the first visible one.
    guia.buscador()->setText(QStringLiteral("Guía"));
    EXPECT_EQ(visibles(), (QStringList{QStringLiteral("Qué hace el programa"), QStringLiteral("Atajos de teclado")}));
    EXPECT_TRUE(guia.mensaje()->isHidden());
    EXPECT_EQ(indice->currentRow(), 0);

    // Lower-case "smtp" still matches, so case is ignored. The current row becomes 1, the first
    // match, and the viewer shows that section.
    guia.buscador()->setText(QStringLiteral("smtp"));
    EXPECT_EQ(visibles(),
              (QStringList{QStringLiteral("Antes de empezar"), QStringLiteral("Límites que conviene conocer")}));
    EXPECT_EQ(indice->currentRow(), 1);
    EXPECT_TRUE(guia.visor()->toPlainText().startsWith(QStringLiteral("Antes de empezar")));

    // Only in the markup (<code>): found all the same.
    guia.buscador()->setText(QStringLiteral("CODE"));
    EXPECT_TRUE(visibles().contains(QStringLiteral("Dónde viven los datos")));
    EXPECT_FALSE(visibles().contains(QStringLiteral("Después de enviar")));

    // Clearing the search shows all 12 sections again and hides the message.
    guia.buscador()->clear();
    EXPECT_EQ(visibles().size(), 12);
    EXPECT_TRUE(guia.mensaje()->isHidden());
}

TEST(Guia, SusBotonesNavegan) {
    VistaGuia guia;
    QSignalSpy ir_a(&guia, &VistaGuia::ir_a);
    // Buttons are found by object name. The spy records emissions in click order, which the index
    // checks below rely on.
    QTest::mouseClick(guia.findChild<QPushButton*>(QStringLiteral("botonIrAjustes")), Qt::LeftButton);
    QTest::mouseClick(guia.findChild<QPushButton*>(QStringLiteral("Primario")), Qt::LeftButton);
    ASSERT_EQ(ir_a.size(), 2);
    EXPECT_EQ(ir_a.at(0).at(0).toString(), QStringLiteral("ajustes"));
    EXPECT_EQ(ir_a.at(1).at(0).toString(), QStringLiteral("asistente"));
}

TEST(Credito, LogotipoTipograficoSinArchivoYLaImagenCuandoExiste) {
    QTemporaryDir iconos;
    // With an empty icon folder there is no image, so the label falls back to HTML text with no
    // pixmap.
    QLabel* tipografico = logotipo(17, nullptr, iconos.path());
    EXPECT_TRUE(tipografico->pixmap().isNull());
    const QString html = tipografico->text();
    EXPECT_TRUE(html.contains(QStringLiteral(">Quorvex</span>")));
    EXPECT_TRUE(html.contains(QStringLiteral("font-size: 17px; font-weight: 800")));
    EXPECT_TRUE(html.contains(QStringLiteral("font-size: 10px; font-weight: 600")));  // 62 % of 17, rounded down
    EXPECT_TRUE(html.contains(QString::fromUtf8(creditos::DESCRIPTOR)));
    EXPECT_TRUE(html.contains(QString::fromLatin1(branding::AZUL_QUORVEX)));
    // logotipo() was given a null parent, so the test owns the label and deletes it.
    delete tipografico;

    // The second candidate name, when it is the only one there.
    QImage imagen(200, 50, QImage::Format_ARGB32);
    imagen.fill(Qt::blue);
    ASSERT_TRUE(imagen.save(iconos.filePath(QStringLiteral("quorvex_software.png"))));
    EXPECT_EQ(creditos::ruta_logo(iconos.path()), iconos.filePath(QStringLiteral("quorvex_software.png")));
    QLabel* con_imagen = logotipo(24, nullptr, iconos.path());
    // Scaled to the requested height with the aspect ratio kept: 200 × 24 / 50 = 96.
    EXPECT_EQ(con_imagen->pixmap().height(), 24);
    EXPECT_EQ(con_imagen->pixmap().width(), 96);
    delete con_imagen;
}

TEST(Credito, ElSelloSeResaltaAlPasarElPuntero) {
    QWidget raiz;
    raiz.setStyleSheet(tema::hoja_de_estilos(QStringLiteral("Sans Serif")));
    // Parented to `raiz`, so Qt deletes it with the root and no delete is needed.
    auto* sello = new SelloQuorvex(&raiz);
    EXPECT_EQ(sello->toolTip(), QStringLiteral("Quorvex LLC — ") + QString::fromUtf8(creditos::SITIO_WEB));
    // The link shows the site address without its scheme.
    EXPECT_EQ(sello->enlace()->text(), creditos::sitio_sin_esquema());
    EXPECT_FALSE(sello->enlace()->text().contains(QStringLiteral("://")));
    EXPECT_EQ(sello->tarjeta_logo()->property("resaltado").toString(), QStringLiteral("false"));

    // The enter event is sent straight to the seal, so no real pointer movement is needed to
    // trigger the highlight.
    QEnterEvent entra(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(sello, &entra);
    // The highlight is a string-valued dynamic property on the logo card. The link also gets an
    // amber style sheet while the pointer is over the seal.
    EXPECT_EQ(sello->tarjeta_logo()->property("resaltado").toString(), QStringLiteral("true"));
    EXPECT_TRUE(sello->enlace()->styleSheet().contains(QString::fromLatin1(branding::AMBAR)));
    QEvent sale(QEvent::Leave);
    // Leaving resets the property and empties the link's style sheet, so the seal returns exactly
    // to its resting look.
    QApplication::sendEvent(sello, &sale);
    EXPECT_EQ(sello->tarjeta_logo()->property("resaltado").toString(), QStringLiteral("false"));
    EXPECT_TRUE(sello->enlace()->styleSheet().isEmpty());
}
