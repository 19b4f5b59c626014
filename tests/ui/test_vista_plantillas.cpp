// Templates screen against a real database: the body source rules, variable
// insertion, validation, the list actions and template packages carried to
// a fresh data folder.
#include "app/config.h"
#include "app/core/plantillas_service.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/visor_seguro.h"
#include "app/ui/vista_plantillas.h"
#include "app/ui/widgets.h"
#include "tests/support/datos_prueba.h"
#include "tests/support/gui/dialogos_prueba.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::pruebas;
using tessivo::ui::DialogoConflictos;
using tessivo::ui::VistaPlantillas;

namespace {

// Saves a template through a write session and hands back the local copy. The subject is always
// "Documentos de {{ periodo }}", so every save message later lists "periodo" even when the body
// does not use it.
Plantilla guardar_plantilla(const QString& nombre, const QString& cuerpo,
                            const std::optional<QString>& categoria = std::nullopt) {
    return session_scope([&](Sesion& s) {
        Plantilla p;
        p.nombre = nombre;
        p.categoria = categoria;
        p.asunto = QStringLiteral("Documentos de {{ periodo }}");
        p.cuerpo_html = cuerpo;
        // These two documents are the ones the first test expects checked and the duplicate test
        // expects copied; OPINION_SAT is left out on purpose so an unchecked box can be checked
        // too.
        p.fijar_docs_requeridos({TipoDoc::CSF, TipoDoc::OPINION_IMSS});
        PlantillaRepo(s).guardar(p);
        return p;
    });
}

// Returns an empty optional when no template has that name; the tests use that to prove a failed
// or refused save wrote nothing.
std::optional<Plantilla> leer(const QString& nombre) {
    return session_lectura([&](Sesion& s) { return PlantillaRepo(s).por_nombre(nombre); });
}

// Reads the items in displayed order, so comparing against a QStringList checks ordering as well
// as membership.
QStringList nombres_en_lista(const VistaPlantillas& vista) {
    QStringList r;
    for (int i = 0; i < vista.lista()->count(); ++i) r << vista.lista()->item(i)->text();
    return r;
}

// Changes the current item the way a click would, which is the path the unsaved-changes test
// expects the view to refuse. A failed ASSERT here only returns from this helper, as googletest
// fatal failures do, so the calling test goes on.
void elegir(VistaPlantillas& vista, const QString& nombre) {
    const auto encontrados = vista.lista()->findItems(nombre, Qt::MatchExactly);
    ASSERT_EQ(encontrados.size(), 1) << nombre.toStdString();
    vista.lista()->setCurrentItem(encontrados.first());
}

// Builds a 3×3 blue PNG and wraps it as a base64 data URI. The import test compares the whole body
// string, so the image must survive export and import byte for byte.
QString imagen_incrustada() {
    QImage imagen(3, 3, QImage::Format_RGB32);
    imagen.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    imagen.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Answers the conflicts dialog once the import has opened it (after the
// package was read in its thread).
void al_abrirse_conflictos(std::function<void(DialogoConflictos*)> responder) {
    // The timer has no parent and polls every 10 ms until a DialogoConflictos is the active modal
    // widget. Only then does it stop, schedule its own deletion and run the responder. The
    // responder runs inside the dialog's own event loop, while importar() is still blocked on it.
    auto* reloj = new QTimer;
    reloj->setInterval(10);
    QObject::connect(reloj, &QTimer::timeout, [reloj, responder] {
        if (auto* dialogo = qobject_cast<DialogoConflictos*>(QApplication::activeModalWidget())) {
            // Stopping first keeps a later tick, fired while the responder processes events, from
            // answering the same dialog twice.
            reloj->stop();
            reloj->deleteLater();
            responder(dialogo);
        }
    });
    reloj->start();
}

// A shown, active window: focus and tab switches behave as for a person.
class VistaPlantillasPrueba : public ConBase {
protected:
    // Activating the window and waiting for it matters because variable insertion depends on which
    // field has focus. Without an active window, setFocus calls would not take effect.
    void mostrar(QWidget& w) {
        w.resize(1300, 800);
        w.show();
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    // Fake dialogs fed from queues: respuestas for yes/no questions, elecciones for choice indexes
    // and archivos for file paths, each taken in the order enqueued. vistos and ultimo() expose
    // what was shown, optionally filtered by dialog kind.
    prueba::DialogosInstalados m_dialogos;
};

}  // namespace

TEST_F(VistaPlantillasPrueba, ElCuerpoGuardadoEsLoUltimoEscritoEnCualquierEditor) {
    guardar_plantilla(QStringLiteral("Mensual"), QStringLiteral("<p>Hola {{ rfc }}</p>"), QStringLiteral("Avisos"));
    VistaPlantillas vista;
    mostrar(vista);
    EXPECT_EQ(nombres_en_lista(vista), QStringList{QStringLiteral("Mensual")});
    // A freshly saved template is at version 1; the tooltip joins name, category and version on
    // separate lines.
    EXPECT_EQ(vista.lista()->item(0)->toolTip(), QStringLiteral("Mensual\nCategoría: Avisos\nVersión 1"));
    elegir(vista, QStringLiteral("Mensual"));
    EXPECT_EQ(vista.nombre()->text(), QStringLiteral("Mensual"));
    EXPECT_EQ(vista.editor_html()->toPlainText(), QStringLiteral("<p>Hola {{ rfc }}</p>"));
    EXPECT_TRUE(vista.documento(TipoDoc::CSF)->isChecked());
    EXPECT_FALSE(vista.documento(TipoDoc::OPINION_SAT)->isChecked());
    EXPECT_TRUE(vista.documento(TipoDoc::OPINION_IMSS)->isChecked());

    // Edited only in the formatted editor: stored as that editor's full document.
    vista.editor()->moveCursor(QTextCursor::End);
    // Typing at the end of the formatted editor makes it the last source written, so saving must
    // take the body from it.
    QTest::keyClicks(vista.editor(), QStringLiteral(" y mas"));
    vista.boton_guardar()->click();
    std::optional<Plantilla> p = leer(QStringLiteral("Mensual"));
    ASSERT_TRUE(p);
    // The DOCTYPE prefix shows that the stored body is the formatted editor's full HTML export and
    // not the original short string.
    EXPECT_TRUE(p->cuerpo_html.startsWith(QStringLiteral("<!DOCTYPE HTML"))) << p->cuerpo_html.toStdString();
    EXPECT_TRUE(p->cuerpo_html.contains(QStringLiteral("Hola {{ rfc }} y mas")));
    EXPECT_EQ(p->version, 2);  // saved under its own name: a new version
    // The listed variables come from both subject and body: "periodo" from the subject the helper
    // stored and "rfc" from the body.
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Plantilla guardada. Variables usadas: periodo, rfc"));
    EXPECT_EQ(vista.mensaje()->tipo(), ui::TipoMensaje::EXITO);
    // The save, which bumps the version, still leaves exactly one list item selected.
    EXPECT_EQ(vista.lista()->selectedItems().size(), 1);

    // Typed in the HTML tab, saved while the preview shows: stored as typed.
    vista.pestanas()->setCurrentIndex(VistaPlantillas::PESTANA_HTML);
    // Merely showing the HTML tab switches the body source to Html. The next check shows that the
    // HTML editor was refilled from the formatted editor's document.
    EXPECT_EQ(vista.fuente(), VistaPlantillas::FuenteCuerpo::Html);
    EXPECT_TRUE(vista.editor_html()->toPlainText().startsWith(QStringLiteral("<!DOCTYPE HTML")));
    vista.editor_html()->selectAll();
    QTest::keyClicks(vista.editor_html(), QStringLiteral("<p>Solo <i>esto</i></p>"));
    vista.pestanas()->setCurrentIndex(VistaPlantillas::PESTANA_VISTA_PREVIA);
    // Showing the preview does not change the source; the preview renders the typed HTML, so the
    // italic tags collapse to "Solo esto".
    EXPECT_EQ(vista.fuente(), VistaPlantillas::FuenteCuerpo::Html);
    EXPECT_TRUE(vista.vista_previa()->toPlainText().contains(QStringLiteral("Solo esto")));
    vista.boton_guardar()->click();
    // Saved from the HTML source, the body is stored exactly as typed, with no DOCTYPE wrapper.
    EXPECT_EQ(leer(QStringLiteral("Mensual"))->cuerpo_html, QStringLiteral("<p>Solo <i>esto</i></p>"));
    // With rfc gone from the body, only the subject's variable remains.
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Plantilla guardada. Variables usadas: periodo"));

    // Back to the formatted tab, the HTML written there is what it shows.
    vista.pestanas()->setCurrentIndex(VistaPlantillas::PESTANA_FORMATO);
    EXPECT_EQ(vista.fuente(), VistaPlantillas::FuenteCuerpo::Formato);
    // Returning to the formatted tab loads that HTML into the rich editor, so only its text, "Solo
    // esto", is visible.
    EXPECT_EQ(vista.editor()->toPlainText(), QStringLiteral("Solo esto"));

    // Formatting buttons act on the selection.
    vista.editor()->selectAll();
    vista.boton_negrita()->click();
    EXPECT_EQ(vista.editor()->currentCharFormat().fontWeight(), QFont::Bold);
    // The bold button toggles: a second click on the same selection brings the weight back to
    // Normal.
    vista.boton_negrita()->click();
    EXPECT_EQ(vista.editor()->currentCharFormat().fontWeight(), QFont::Normal);
    vista.boton_subrayado()->click();
    EXPECT_TRUE(vista.editor()->currentCharFormat().fontUnderline());
}

TEST_F(VistaPlantillasPrueba, DobleClicInsertaLaVariableDondeSeEscribe) {
    VistaPlantillas vista;
    mostrar(vista);
    auto insertar = [&](const QString& nombre) {
        const auto items = vista.variables()->findItems(QStringLiteral("{{ %1 }}").arg(nombre), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        Q_EMIT vista.variables()->itemDoubleClicked(items.first());
    };
    // The first entry's tooltip gives its description and sample value, and that same sample
    // appears in the preview test below ("RFC ORL0505057K2").
    ASSERT_EQ(vista.variables()->count(), 18);
    EXPECT_EQ(vista.variables()->item(0)->text(), QStringLiteral("{{ rfc }}"));
    EXPECT_EQ(vista.variables()->item(0)->toolTip(), QStringLiteral("RFC del destinatario\nEjemplo: ORL0505057K2"));
    // The list takes no focus, so double-clicking it leaves focus on the field being written. That
    // focus is what decides where the variable goes.
    EXPECT_EQ(vista.variables()->focusPolicy(), Qt::NoFocus);

    // Subject with the keyboard focus.
    vista.asunto()->setFocus();
    vista.asunto()->setText(QStringLiteral("Hola "));
    // Emitting itemDoubleClicked directly drives the view's slot without a mouse event. With the
    // subject focused and its cursor at the end after setText, the text becomes "Hola {{ mes }}".
    insertar(QStringLiteral("mes"));
    EXPECT_EQ(vista.asunto()->text(), QStringLiteral("Hola {{ mes }}"));

    // HTML tab showing: at its cursor, as plain text.
    vista.pestanas()->setCurrentIndex(VistaPlantillas::PESTANA_HTML);
    vista.editor_html()->setPlainText(QStringLiteral("<p>A</p>"));
    vista.editor_html()->moveCursor(QTextCursor::End);
    insertar(QStringLiteral("anio"));
    // With the HTML tab showing, the name is inserted as plain text at that editor's cursor, here
    // after "</p>".
    EXPECT_EQ(vista.editor_html()->toPlainText(), QStringLiteral("<p>A</p>{{ anio }}"));

    // Otherwise (preview showing, focus elsewhere): the formatted tab comes
    // back with the HTML loaded, and the name goes in at its cursor.
    vista.pestanas()->setCurrentIndex(VistaPlantillas::PESTANA_VISTA_PREVIA);
    vista.nombre()->setFocus();
    // With neither the subject nor the HTML editor as the target, the view goes back to the
    // formatted tab.
    insertar(QStringLiteral("rfc"));
    EXPECT_EQ(vista.pestanas()->currentIndex(), VistaPlantillas::PESTANA_FORMATO);
    EXPECT_EQ(vista.fuente(), VistaPlantillas::FuenteCuerpo::Formato);
    // The HTML "<p>A</p>{{ anio }}" loads as two blocks, "A" and "{{ anio }}". "{{ rfc }}" landing
    // before "A" shows the cursor was at the document start after the load.
    EXPECT_EQ(vista.editor()->toPlainText(), QStringLiteral("{{ rfc }}A\n{{ anio }}"));
    // The subject is untouched because it no longer holds focus.
    EXPECT_EQ(vista.asunto()->text(), QStringLiteral("Hola {{ mes }}"));
}

TEST_F(VistaPlantillasPrueba, ErroresDeLaPlantillaSeMuestranYNoSeGuardaNada) {
    VistaPlantillas vista;
    mostrar(vista);
    // A new template starts with a default subject using periodo and razon_social, and with the
    // signature box checked.
    vista.nueva();
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Plantilla nueva sin guardar."));
    EXPECT_EQ(vista.asunto()->text(), QStringLiteral("Documentos fiscales de {{ periodo }} — {{ razon_social }}"));
    EXPECT_TRUE(vista.incluir_firma()->isChecked());

    vista.nombre()->setText(QStringLiteral("Con error"));
    vista.pestanas()->setCurrentIndex(VistaPlantillas::PESTANA_HTML);
    // The "if" block is never closed, which is a syntax error.
    vista.editor_html()->setPlainText(QStringLiteral("<p>Hola</p>\n{% if sentido_sat %}\n<p>positivo</p>"));
    vista.pestanas()->setCurrentIndex(VistaPlantillas::PESTANA_VISTA_PREVIA);
    QString esperado;
    try {
        // The expected text comes from the same template service, so the test does not hard-code
        // the error line; only the prefix is fixed.
        TemplateService().variables_usadas({vista.editor_html()->toPlainText()});
    } catch (const ErrorPlantilla& e) {
        esperado = e.mensaje();
    }
    ASSERT_TRUE(esperado.startsWith(QStringLiteral("Error de sintaxis en la línea "))) << esperado.toStdString();
    // The error appears both in the preview pane and in the message bar, with type ERROR.
    EXPECT_EQ(vista.vista_previa()->toPlainText().trimmed(), esperado);
    EXPECT_EQ(vista.mensaje()->tipo(), ui::TipoMensaje::ERROR);
    EXPECT_EQ(vista.mensaje()->text(), esperado);
    vista.boton_guardar()->click();
    // Saving an invalid body leaves the error message in place and stores nothing.
    EXPECT_EQ(vista.mensaje()->text(), esperado);
    EXPECT_FALSE(leer(QStringLiteral("Con error")));

    // The screen stays usable: the sandbox refusal and an unknown variable too.
    vista.editor_html()->setPlainText(QStringLiteral("{{ rfc._x }}"));
    // The preview tab is already showing, so the refresh is called directly after the body
    // changes.
    vista.refrescar_vista_previa();
    EXPECT_EQ(vista.mensaje()->tipo(), ui::TipoMensaje::ERROR);
    vista.editor_html()->setPlainText(QStringLiteral("<p>{{ cliente }}</p>"));
    vista.boton_guardar()->click();
    // Unknown variables are caught at save time and listed with their braces.
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("La plantilla usa variables que no existen: {{ cliente }}"));
    EXPECT_FALSE(leer(QStringLiteral("Con error")));
    EXPECT_EQ(vista.lista()->count(), 0);

    // A valid body previews with the sample values, the subject as text.
    vista.asunto()->setText(QStringLiteral("<b>{{ mes }}</b>"));
    vista.editor_html()->setPlainText(QStringLiteral("<p>RFC {{ rfc }}</p>"));
    vista.refrescar_vista_previa();
    // The subject is shown as plain text: the <b> tags stay literal and mes takes its sample
    // value, "julio".
    EXPECT_TRUE(vista.vista_previa()->toPlainText().startsWith(QStringLiteral("Asunto: <b>julio</b>\n")));
    EXPECT_TRUE(vista.vista_previa()->toPlainText().contains(QStringLiteral("RFC ORL0505057K2")));
    // A successful preview hides the message bar that the earlier errors left showing.
    EXPECT_FALSE(vista.mensaje()->isVisible());

    // Required fields, then a name that another template has.
    guardar_plantilla(QStringLiteral("Otra"), QStringLiteral("<p>x</p>"));
    // A name of only spaces counts as missing.
    vista.nombre()->setText(QStringLiteral("  "));
    vista.boton_guardar()->click();
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("La plantilla necesita un nombre."));
    vista.nombre()->setText(QStringLiteral("Otra"));
    vista.asunto()->clear();
    vista.boton_guardar()->click();
    // The checks run in order: name first, then an empty subject, then a name already taken.
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("El asunto no puede quedar vacío."));
    vista.asunto()->setText(QStringLiteral("Asunto"));
    vista.boton_guardar()->click();
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Ya existe otra plantilla llamada «Otra»."));
    // The refused save left the existing "Otra" body untouched.
    EXPECT_EQ(leer(QStringLiteral("Otra"))->cuerpo_html, QStringLiteral("<p>x</p>"));
}

TEST_F(VistaPlantillasPrueba, BuscarDuplicarYEliminar) {
    guardar_plantilla(QStringLiteral("Declaraciones mensuales"), QStringLiteral("<p>a</p>"), QStringLiteral("Mensual"));
    guardar_plantilla(QStringLiteral("Opinión"), QStringLiteral("<p>b</p>"), QStringLiteral("Individual"));
    VistaPlantillas vista;
    mostrar(vista);

    vista.buscar()->setText(QStringLiteral("individ"));  // matches a category only
    EXPECT_EQ(nombres_en_lista(vista), QStringList{QStringLiteral("Opinión")});
    vista.buscar()->clear();

    // Moving focus away and clearing the selection leaves duplicar with nothing to copy.
    vista.boton_guardar()->setFocus();
    vista.lista()->clearSelection();
    // The duplicate button is reached by its object name, since the view exposes no accessor for
    // it.
    QPushButton* duplicar = vista.findChild<QPushButton*>(QStringLiteral("duplicar"));
    ASSERT_TRUE(duplicar);
    duplicar->click();
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Seleccione una plantilla para duplicarla."));

    elegir(vista, QStringLiteral("Declaraciones mensuales"));
    duplicar->click();
    // Each click copies the selected original and takes the next free suffix: first "(2)", then
    // "(3)". The form keeps showing the original, as the check below confirms.
    duplicar->click();
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Plantilla duplicada."));
    EXPECT_EQ(nombres_en_lista(vista),
              (QStringList{QStringLiteral("Declaraciones mensuales"), QStringLiteral("Declaraciones mensuales (2)"),
                           QStringLiteral("Declaraciones mensuales (3)"), QStringLiteral("Opinión")}));
    EXPECT_EQ(vista.nombre()->text(), QStringLiteral("Declaraciones mensuales"));
    const std::optional<Plantilla> copia = leer(QStringLiteral("Declaraciones mensuales (3)"));
    ASSERT_TRUE(copia);
    EXPECT_EQ(copia->cuerpo_html, QStringLiteral("<p>a</p>"));
    EXPECT_EQ(copia->categoria, QStringLiteral("Mensual"));
    // A copy keeps the body, the category and the required documents of its source.
    EXPECT_EQ(copia->docs_requeridos(), (std::vector<TipoDoc>{TipoDoc::CSF, TipoDoc::OPINION_IMSS}));

    elegir(vista, QStringLiteral("Declaraciones mensuales (2)"));
    // A queued "no" answers the delete confirmation, so the template must still exist afterwards.
    m_dialogos->respuestas.enqueue(false);
    vista.eliminar();
    EXPECT_EQ(m_dialogos->ultimo().texto, QStringLiteral("Se eliminará «Declaraciones mensuales (2)». ¿Continuar?"));
    EXPECT_TRUE(leer(QStringLiteral("Declaraciones mensuales (2)")));
    m_dialogos->respuestas.enqueue(true);
    vista.eliminar();
    // After a confirmed delete the form is cleared (no id, empty name) and three templates remain.
    EXPECT_FALSE(leer(QStringLiteral("Declaraciones mensuales (2)")));
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Plantilla eliminada."));
    EXPECT_FALSE(vista.plantilla_id().has_value());
    EXPECT_TRUE(vista.nombre()->text().isEmpty());
    EXPECT_EQ(vista.lista()->count(), 3);
}

TEST_F(VistaPlantillasPrueba, PaqueteExportadoSeImportaEnOtraCarpetaConSusImagenes) {
    const QString imagen = imagen_incrustada();
    const QString cuerpo = QStringLiteral("<p>Logo</p><img src=\"%1\" width=\"40\">").arg(imagen);
    guardar_plantilla(QStringLiteral("Con logo"), cuerpo, QStringLiteral("Mensual"));
    guardar_plantilla(QStringLiteral("Sencilla"), QStringLiteral("<p>{{ rfc }}</p>"));
    // The path is given with .zip, but the export saves it as todas.tvpl; the success message and
    // the later import both use that name.
    const QString paquete = m_datos.ruta(QStringLiteral("compartir/todas.zip"));
    QDir().mkpath(m_datos.ruta(QStringLiteral("compartir")));

    {
        VistaPlantillas vista;
        mostrar(vista);
        QSignalSpy fin(&vista, &VistaPlantillas::trabajo_terminado);
        // Editing a saved template: the question; No exports them all.
        elegir(vista, QStringLiteral("Con logo"));
        m_dialogos->elecciones.enqueue(1);
        // The queued path is what the save-file dialog returns; the text the fake records is the
        // default path the view proposed.
        m_dialogos->archivos.enqueue({paquete});
        vista.exportar();
        EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("elegir")).titulo, QStringLiteral("Exportar plantillas"));
        EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("guardar_archivo")).texto,
                  QDir(exports_dir()).filePath(QStringLiteral("plantillas.tvpl")));
        // Export finishes asynchronously, so the test waits up to 30 s for trabajo_terminado.
        ASSERT_TRUE(fin.wait(30000));
        // "No" exported both stored templates, hence the count of 2.
        EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("2 plantilla(s) exportadas a todas.tvpl."));

        // Yes proposes the template's own name.
        m_dialogos->elecciones.enqueue(0);
        vista.exportar();
        // Exporting a single template proposes its name, spaces included, in the exports folder.
        EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("guardar_archivo")).texto,
                  QDir(exports_dir()).filePath(QStringLiteral("Con logo.tvpl")));
    }

    // Another computer: a new data folder with one template of the same name.
    CarpetaDatosTemporal otra;
    // init_db prepares the fresh folder's database. The package path below is still resolved
    // through m_datos, so the first folder's file is read.
    init_db();
    // A local "Sencilla" with a different body makes the package's template of that name a
    // conflict.
    guardar_plantilla(QStringLiteral("Sencilla"), QStringLiteral("<p>local</p>"));
    VistaPlantillas vista;
    mostrar(vista);
    QSignalSpy fin(&vista, &VistaPlantillas::trabajo_terminado);
    const QString tvpl = m_datos.ruta(QStringLiteral("compartir/todas.tvpl"));

    // First import: "No importar esta" for the repeated one.
    al_abrirse_conflictos([](DialogoConflictos* dialogo) {
        EXPECT_EQ(dialogo->windowTitle(), QStringLiteral("Plantillas repetidas"));
        ASSERT_TRUE(dialogo->eleccion(QStringLiteral("Sencilla")));
        // A repeated name defaults to "duplicar"; index 2 is the "No importar esta" action named
        // above.
        EXPECT_EQ(dialogo->eleccion(QStringLiteral("Sencilla"))->currentData().toString(), QStringLiteral("duplicar"));
        dialogo->eleccion(QStringLiteral("Sencilla"))->setCurrentIndex(2);
        dialogo->accept();
    });
    m_dialogos->archivos.enqueue({tvpl});
    vista.importar();
    ASSERT_TRUE(fin.wait(30000));
    // Only "Con logo" was new, and the skipped "Sencilla" counts as neither new nor replaced.
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Importación terminada: 1 nueva(s), 0 reemplazada(s)."));
    const std::optional<Plantilla> importada = leer(QStringLiteral("Con logo"));
    ASSERT_TRUE(importada);
    // The body, with its embedded PNG data URI, arrives unchanged, and so does the category.
    EXPECT_EQ(importada->cuerpo_html, cuerpo);
    EXPECT_EQ(importada->categoria, QStringLiteral("Mensual"));
    // Skipping kept the local body.
    EXPECT_EQ(leer(QStringLiteral("Sencilla"))->cuerpo_html, QStringLiteral("<p>local</p>"));
    EXPECT_EQ(nombres_en_lista(vista), (QStringList{QStringLiteral("Con logo"), QStringLiteral("Sencilla")}));

    // Again, both repeated now: skip one, replace the other.
    al_abrirse_conflictos([](DialogoConflictos* dialogo) {
        dialogo->eleccion(QStringLiteral("Con logo"))->setCurrentIndex(2);
        // Index 2 skips "Con logo" and index 1 replaces "Sencilla", giving 0 new and 1 replaced.
        // The replaced body is the exported one, "<p>{{ rfc }}</p>".
        dialogo->eleccion(QStringLiteral("Sencilla"))->setCurrentIndex(1);
        dialogo->accept();
    });
    m_dialogos->archivos.enqueue({tvpl});
    vista.importar();
    ASSERT_TRUE(fin.wait(30000));
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Importación terminada: 0 nueva(s), 1 reemplazada(s)."));
    EXPECT_EQ(leer(QStringLiteral("Sencilla"))->cuerpo_html, QStringLiteral("<p>{{ rfc }}</p>"));

    // Closing the question changes nothing; a file that is not a package is refused as such.
    al_abrirse_conflictos([](DialogoConflictos* dialogo) { dialogo->reject(); });
    m_dialogos->archivos.enqueue({tvpl});
    vista.importar();
    // trabajo_terminado is still emitted when the conflicts dialog is rejected, so the wait
    // succeeds and the list keeps its two templates.
    ASSERT_TRUE(fin.wait(30000));
    EXPECT_EQ(vista.lista()->count(), 2);
    const QString falso = m_datos.ruta(QStringLiteral("compartir/falso.tvpl"));
    QFile f(falso);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Content that is not a ZIP archive must be refused before any conflict question.
    f.write("no soy un zip");
    f.close();
    m_dialogos->archivos.enqueue({falso});
    vista.importar();
    ASSERT_TRUE(fin.wait(30000));
    EXPECT_EQ(vista.mensaje()->tipo(), ui::TipoMensaje::ERROR);
    // The refusal names the file and gives the reason.
    EXPECT_EQ(vista.mensaje()->text(),
              QStringLiteral("falso.tvpl no es un paquete de plantillas válido (no es un ZIP)."));
}

// Choosing another template, starting a new one or leaving the screen with
// edits pending asks first; "No" keeps the edits where they were.
TEST_F(VistaPlantillasPrueba, LosCambiosSinGuardarSePreguntanAntesDePerderse) {
    guardar_plantilla(QStringLiteral("Mensual"), QStringLiteral("<p>Hola</p>"), QStringLiteral("Avisos"));
    guardar_plantilla(QStringLiteral("Anual"), QStringLiteral("<p>Adios</p>"), QStringLiteral("Avisos"));
    VistaPlantillas vista;
    mostrar(vista);
    elegir(vista, QStringLiteral("Mensual"));
    // Selecting a stored template counts as no edit.
    EXPECT_FALSE(vista.hay_cambios());
    // The HTML tab round trip rewrites the body between editors but does not mark the template as
    // changed.
    vista.pestanas()->setCurrentIndex(VistaPlantillas::PESTANA_HTML);  // no edit of the user's
    vista.pestanas()->setCurrentIndex(VistaPlantillas::PESTANA_FORMATO);
    EXPECT_FALSE(vista.hay_cambios());
    elegir(vista, QStringLiteral("Anual"));
    // Switching with nothing pending asks no question.
    EXPECT_TRUE(m_dialogos->vistos.isEmpty());
    EXPECT_EQ(vista.nombre()->text(), QStringLiteral("Anual"));

    vista.asunto()->setText(QStringLiteral("Asunto editado"));
    EXPECT_TRUE(vista.hay_cambios());
    // A queued "no" to the unsaved-changes question must keep the edited "Anual" and put the list
    // selection back on it.
    m_dialogos->respuestas.enqueue(false);
    elegir(vista, QStringLiteral("Mensual"));
    EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("preguntar")).titulo, QStringLiteral("Cambios sin guardar"));
    EXPECT_TRUE(m_dialogos->ultimo(QStringLiteral("preguntar")).texto.contains(QStringLiteral("«Anual»")));
    EXPECT_EQ(vista.nombre()->text(), QStringLiteral("Anual"));
    EXPECT_EQ(vista.asunto()->text(), QStringLiteral("Asunto editado"));
    ASSERT_EQ(vista.lista()->selectedItems().size(), 1);
    EXPECT_EQ(vista.lista()->selectedItems().first()->text(), QStringLiteral("Anual"));

    m_dialogos->respuestas.enqueue(false);
    // Starting a new template goes through the same question, and "no" leaves the edit in place.
    vista.nueva();
    EXPECT_EQ(vista.asunto()->text(), QStringLiteral("Asunto editado"));
    m_dialogos->respuestas.enqueue(false);
    // puede_salir returns false when the user declines, again keeping the edit.
    EXPECT_FALSE(vista.puede_salir());
    EXPECT_EQ(vista.asunto()->text(), QStringLiteral("Asunto editado"));
    // Agreeing drops the edit: the stored template comes back.
    m_dialogos->respuestas.enqueue(true);
    // Agreeing to leave reloads the stored "Anual", so the pending flag clears.
    EXPECT_TRUE(vista.puede_salir());
    EXPECT_EQ(vista.nombre()->text(), QStringLiteral("Anual"));
    EXPECT_NE(vista.asunto()->text(), QStringLiteral("Asunto editado"));
    EXPECT_FALSE(vista.hay_cambios());
    // The number of dialogs shown so far, so later steps can prove no new question appeared.
    const qsizetype preguntas = m_dialogos->vistos.size();
    EXPECT_TRUE(vista.puede_salir());  // nothing pending: no question
    EXPECT_EQ(m_dialogos->vistos.size(), preguntas);

    // Saved edits are not pending.
    vista.asunto()->setText(QStringLiteral("Otro asunto"));
    // Saving makes the edit stored, so choosing another template afterwards asks nothing.
    vista.boton_guardar()->click();
    EXPECT_FALSE(vista.hay_cambios());
    elegir(vista, QStringLiteral("Mensual"));
    EXPECT_EQ(vista.nombre()->text(), QStringLiteral("Mensual"));
    EXPECT_EQ(m_dialogos->vistos.size(), preguntas);
}
