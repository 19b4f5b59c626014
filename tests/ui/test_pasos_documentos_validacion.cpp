// Steps 4 and 5 of the send wizard on real fixture PDFs, a real database and
// the real matching worker: from a folder to the validation table, the
// manual load of someone else's document, leaving rows out, the extra files
// and the exported workbook read back by openpyxl.
#include "app/core/boveda.h"
#include "app/core/settings.h"
#include "app/core/validacion.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/trabajadores/worker_emparejamiento.h"
#include "app/ui/ventana_principal.h"
#include "app/ui/vista_boveda.h"
#include "app/ui/widgets.h"
#include "app/ui/wizard/asistente_envio.h"
#include "app/ui/wizard/paso_documentos.h"
#include "app/ui/wizard/paso_validacion.h"
#include "tests/support/datos_prueba.h"
#include "tests/support/gui/dialogos_prueba.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/procesos.h"
#include "tests/ui/ayudas_ui.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

using namespace tessivo;
using namespace tessivo::pruebas;
using ui::PasoDocumentos;
using ui::PasoValidacion;

namespace {

const QDate HOY = QDate::currentDate();

Destinatario destinatario(int i, bool con_correo = true, const QString& alias = {}) {
    Destinatario d;
    d.rfc = rfc_prueba(i);
    d.razon_social = QStringLiteral("Cliente %1").arg(i);
    d.alias = alias;
    if (con_correo) d.correos = {QStringLiteral("cliente%1@ejemplo.mx").arg(i)};
    return d;
}

QStringList textos(const QListWidget* l) {
    QStringList r;
    for (int i = 0; i < l->count(); ++i) r << l->item(i)->text();
    return r;
}

QStringList encabezados(const QTableView* t) {
    QStringList r;
    for (int c = 0; c < t->model()->columnCount(); ++c) r << t->model()->headerData(c, Qt::Horizontal).toString();
    return r;
}

// The table row (in the view) showing the RFC, or -1.
int fila_de(const QTableView* t, const QString& rfc) {
    for (int r = 0; r < t->model()->rowCount(); ++r)
        if (t->model()->index(r, 1).data().toString() == rfc) return r;
    return -1;
}

QVariant celda(const QTableView* t, const QString& rfc, const QString& encabezado, int rol = Qt::DisplayRole) {
    const int fila = fila_de(t, rfc);
    const int col = encabezados(t).indexOf(encabezado);
    if (fila < 0 || col < 0) return QStringLiteral("<no está>");
    return t->model()->index(fila, col).data(rol);
}

QStringList rfcs_de(const std::vector<FilaValidacion>& filas) {
    QStringList r;
    for (const FilaValidacion& f : filas) r << f.rfc;
    return r;
}

// Runs step 4 to its end and returns whether it ended without failure.
bool correr(PasoDocumentos& p) {
    p.procesar();
    return esperar_hasta([&] { return p.boton_procesar()->isEnabled(); }) &&
           p.mensaje()->tipo() != ui::TipoMensaje::ERROR;
}

class Pasos : public ConBase {
protected:
    QString carpeta(const QString& nombre) {
        const QString r = m_datos.ruta(nombre);
        QDir().mkpath(r);
        return r;
    }
    prueba::DialogosInstalados m_dialogos;
};

}  // namespace

// Six clients in one folder of mixed PDFs: one with a stale certificate under
// a blocking rule, one with a negative opinion, one whose opinion was saved
// under another client's RFC, one missing its opinion, one without address.
TEST_F(Pasos, SeisClientesDeUnaCarpetaALaTablaDeValidacion) {
    SettingsService ajustes;
    Ajustes a = ajustes.cargar();
    a.vigencia[TipoDoc::CSF] = ReglaVigencia{90, true, 0.8};
    ajustes.guardar(a);

    const QString pdfs = carpeta(QStringLiteral("descargas"));
    auto ruta = [&](const QString& n) { return QDir(pdfs).filePath(n); };
    auto csf = [&](int i, int dias) {
        OpcionesCsf o;
        o.razon_social = QStringLiteral("CLIENTE %1 SA DE CV").arg(i);
        escribir_csf(ruta(QStringLiteral("csf_%1.pdf").arg(i)), rfc_prueba(i), HOY.addDays(-dias), o);
    };
    auto sat = [&](int i, const QString& nombre, Sentido sentido = Sentido::POSITIVO) {
        OpcionesOpinionSat o;
        o.razon_social = QStringLiteral("CLIENTE %1 SA DE CV").arg(i);
        o.sentido = sentido;
        escribir_opinion_sat(ruta(nombre), rfc_prueba(i), HOY.addDays(-5), o);
    };
    const QString a_rfc = rfc_prueba(1), stale = rfc_prueba(2), negativa = rfc_prueba(3), mal_nombre = rfc_prueba(4),
                  sin_sat = rfc_prueba(5), sin_correo = rfc_prueba(6);
    for (int i = 1; i <= 6; ++i) csf(i, i == 2 ? 100 : 10);
    sat(1, QStringLiteral("sat_1.pdf"));
    sat(2, QStringLiteral("sat_2.pdf"));
    sat(3, QStringLiteral("sat_3.pdf"), Sentido::NEGATIVO);
    // Client 4's opinion, saved under client 1's RFC: its content decides.
    const QString engano = QStringLiteral("OPINION_%1.pdf").arg(a_rfc);
    sat(4, engano);
    sat(6, QStringLiteral("sat_6.pdf"));
    sat(9, QStringLiteral("de_otro_despacho.pdf"));  // a taxpayer outside the batch

    const std::vector<Destinatario> destinatarios{destinatario(1), destinatario(2), destinatario(3),
                                                  destinatario(4), destinatario(5), destinatario(6, false)};
    const std::vector<TipoDoc> tipos{TipoDoc::CSF, TipoDoc::OPINION_SAT};

    PasoDocumentos docs;
    docs.preparar(tipos, destinatarios, QDate(HOY.year(), HOY.month(), 1), false);
    EXPECT_FALSE(docs.completo());
    EXPECT_EQ(docs.etiqueta_requeridos()->text(), QStringLiteral("•  ") + etiqueta(TipoDoc::CSF) +
                                                      QStringLiteral("\n•  ") + etiqueta(TipoDoc::OPINION_SAT));
    docs.agregar_origenes({pdfs});
    docs.procesar();
    QStringList detalles;  // what the page painted for each file
    QObject::connect(docs.worker(), &ui::WorkerEmparejamiento::progreso, &docs,
                     [&] { detalles << docs.detalle()->text(); });
    ASSERT_TRUE(esperar_hasta([&] { return docs.boton_procesar()->isEnabled(); }));
    // Files are read in parallel: the last one painted is whichever finished last.
    EXPECT_TRUE(std::any_of(detalles.begin(), detalles.end(), [](const QString& d) {
        return d.startsWith(QStringLiteral("Leyendo 12 de 12: "));
    })) << detalles.join('|').toStdString();
    EXPECT_EQ(docs.barra()->maximum(), 12);
    EXPECT_TRUE(docs.completo());
    EXPECT_EQ(docs.mensaje()->tipo(), ui::TipoMensaje::AVISO);
    EXPECT_EQ(docs.mensaje()->text(),
              QStringLiteral("12 PDF(s) leídos (0 desde caché). 6 RFC con documentos. 6 de 6 destinatarios tienen al "
                             "menos un documento. 1 PDF(s) sin emparejar (se listan en el paso 5)."));

    PasoValidacion val;
    val.construir(destinatarios, docs.resultado(), docs.tipos_requeridos(), docs.reparto());
    const QTableView* t = val.tabla();
    // One compact cell per kind, right after the name; the file and the
    // whole reason are in its tooltip.
    EXPECT_EQ(encabezados(t), (QStringList{"Estado", "RFC", "Razón social", "CSF", "Op. SAT", "Correos", "Otros",
                                           "Se envía", "Motivo"}));
    ASSERT_EQ(t->model()->rowCount(), 6);

    struct Esperado {
        QString rfc, estado, csf, csf_archivo, csf_luz, sat, sat_archivo, sat_luz, envia, motivo;
    };
    const Esperado esperados[] = {
        {a_rfc, "Vigente", "10 días", "csf_1.pdf", "VERDE", "5 días", "sat_1.pdf", "VERDE", "Sí", ""},
        {stale, "Fuera de vigencia", "100 días", "csf_2.pdf", "ROJO", "5 días", "sat_2.pdf", "VERDE", "No",
         "CSF: 100 días de antigüedad (límite 90)"},
        {negativa, "Por vencer", "10 días", "csf_3.pdf", "VERDE", "Negativa", "sat_3.pdf", "AMBAR", "Sí", ""},
        {mal_nombre, "Vigente", "10 días", "csf_4.pdf", "VERDE", "5 días", engano, "VERDE", "Sí", ""},
        {sin_sat, "Sin documento", "10 días", "csf_5.pdf", "VERDE", "falta", "Sin documento", "GRIS", "Sí", ""},
        {sin_correo, "Vigente", "10 días", "csf_6.pdf", "VERDE", "5 días", "sat_6.pdf", "VERDE", "No",
         "El cliente no tiene correo registrado"},
    };
    auto primera_linea = [&](const QString& rfc, const QString& columna) {
        return celda(t, rfc, columna, Qt::ToolTipRole).toString().section('\n', 0, 0);
    };
    for (const Esperado& e : esperados) {
        SCOPED_TRACE(e.rfc.toStdString());
        EXPECT_EQ(celda(t, e.rfc, "Estado").toString(), e.estado);
        EXPECT_EQ(celda(t, e.rfc, "CSF").toString(), e.csf);
        EXPECT_EQ(primera_linea(e.rfc, "CSF"), e.csf_archivo);
        EXPECT_EQ(celda(t, e.rfc, "CSF", PasoValidacion::ROL_SEMAFORO).toString(), e.csf_luz);
        EXPECT_EQ(celda(t, e.rfc, "Op. SAT").toString(), e.sat);
        EXPECT_EQ(primera_linea(e.rfc, "Op. SAT"), e.sat_archivo);
        EXPECT_EQ(celda(t, e.rfc, "Op. SAT", PasoValidacion::ROL_SEMAFORO).toString(), e.sat_luz);
        EXPECT_EQ(celda(t, e.rfc, "Se envía").toString(), e.envia);
        EXPECT_EQ(celda(t, e.rfc, "Motivo").toString(), e.motivo);
    }
    EXPECT_TRUE(celda(t, a_rfc, "CSF", Qt::ToolTipRole)
                    .toString()
                    .contains("\nEmitido el " + HOY.addDays(-10).toString(QStringLiteral("dd/MM/yyyy")) + "\n"));
    EXPECT_EQ(celda(t, sin_correo, "Correos").toString(), QStringLiteral("sin correo"));
    EXPECT_TRUE(celda(t, negativa, "Op. SAT", Qt::ToolTipRole)
                    .toString()
                    .contains("\n5 días de antigüedad | Sentido NEGATIVO\n"));

    EXPECT_EQ(rfcs_de(val.enviables()), (QStringList{a_rfc, negativa, mal_nombre, sin_sat}));
    EXPECT_EQ(rfcs_de(val.omitidas()), (QStringList{stale, sin_correo}));
    EXPECT_TRUE(val.completo());
    EXPECT_EQ(val.metrica_destinatarios()->valor()->text(), "6");
    EXPECT_EQ(val.metrica_enviables()->valor()->text(), "4");
    EXPECT_EQ(val.metrica_no_enviables()->valor()->text(), "2");
    EXPECT_EQ(val.metrica_advertencia()->valor()->text(), "2");  // the negative opinion and the missing one
    EXPECT_EQ(val.mensaje()->tipo(), ui::TipoMensaje::AVISO);
    EXPECT_EQ(val.mensaje()->text(),
              "4 de 6 se enviarán. 2 no se enviarán: el motivo está en su fila. 2 se enviarán "
              "con advertencia: revise sus documentos.");

    EXPECT_EQ(textos(val.lista_sin_emparejar()).first(),
              "de_otro_despacho.pdf  —  El RFC no está entre los destinatarios de esta corrida.");
    EXPECT_EQ(textos(val.lista_sin_documento()), QStringList{sin_sat + " — Cliente 5: falta Op. SAT"});
    // The misnamed file's warning is on its owner's row.
    ASSERT_TRUE(val.seleccionar(3));
    const QStringList avisos = textos(val.lista_avisos());
    EXPECT_TRUE(std::any_of(avisos.begin(), avisos.end(), [&](const QString& a) {
        return a.startsWith("El nombre del archivo dice " + a_rfc + " pero el documento es de " + mal_nombre);
    })) << avisos.join('|').toStdString();
}

TEST_F(Pasos, DocumentosSegunLaPlantillaYElOrigen) {
    PasoDocumentos p;
    int cambios = 0;
    QObject::connect(&p, &PasoDocumentos::cambio, [&] { ++cambios; });

    p.preparar({}, {destinatario(1)}, {}, false);
    EXPECT_TRUE(p.casilla_sin_adjuntos()->isChecked());
    EXPECT_TRUE(p.completo());
    EXPECT_FALSE(p.tarjeta_origen()->isEnabled());
    EXPECT_EQ(p.etiqueta_requeridos()->text(),
              "Esta plantilla no adjunta documentos. Puede continuar al siguiente paso.");
    EXPECT_GT(cambios, 0);

    p.preparar({}, {destinatario(1)}, {}, true);
    EXPECT_EQ(p.etiqueta_requeridos()->text(),
              "Esta plantilla no lleva documentos del SAT, IMSS ni INFONAVIT: solo "
              "los archivos adicionales de abajo.");
    EXPECT_FALSE(p.tarjeta_libres()->isHidden());

    p.preparar({TipoDoc::CSF}, {destinatario(1), destinatario(2)}, QDate(2026, 7, 1), false);
    EXPECT_FALSE(p.casilla_sin_adjuntos()->isChecked());
    EXPECT_FALSE(p.completo());
    EXPECT_TRUE(p.tarjeta_libres()->isHidden());

    // Origins: a folder given twice is listed once; without any, the run asks for one.
    p.procesar();
    EXPECT_EQ(p.mensaje()->text(), "Agregue al menos una carpeta o un archivo.");
    const QString raiz = carpeta(QStringLiteral("boveda"));
    BovedaService(raiz).fijar_ruta(raiz);
    p.usar_boveda();
    EXPECT_EQ(p.mensaje()->tipo(), ui::TipoMensaje::AVISO);
    EXPECT_EQ(p.mensaje()->text(),
              "La bóveda no tiene documentos de 07/2026 para estos destinatarios. Impórtelos "
              "desde la sección Bóveda o agregue la carpeta a mano.");
    const QString julio = QDir(raiz).filePath(rfc_prueba(1) + QStringLiteral("/2026-07 JULIO"));
    QDir().mkpath(julio);
    escribir_csf(QDir(julio).filePath("Constancia de Situacion Fiscal (SAT).pdf"), rfc_prueba(1), QDate(2026, 7, 3));
    m_dialogos->archivos.enqueue({julio});
    m_dialogos->archivos.enqueue({julio});
    const QList<QPushButton*> botones = p.findChildren<QPushButton*>();
    auto boton = [&](const QString& texto) {
        for (QPushButton* b : botones)
            if (b->text() == texto) return b;
        return static_cast<QPushButton*>(nullptr);
    };
    boton("Agregar carpeta...")->click();
    boton("Agregar carpeta...")->click();
    EXPECT_EQ(textos(p.lista_origenes()), QStringList{"[carpeta] " + QDir::toNativeSeparators(julio)});
    EXPECT_EQ(m_dialogos->ultimo("elegir_carpeta").titulo, "Elegir carpeta con los PDFs");
    p.usar_boveda();  // the vault's folder was added by hand already
    EXPECT_EQ(p.origenes(), QStringList{julio});
    EXPECT_EQ(p.mensaje()->text(),
              "Se agregaron 1 carpeta(s) de la bóveda, de 2 destinatario(s). Pulse «Leer y "
              "emparejar por RFC».");

    ASSERT_TRUE(correr(p));
    EXPECT_EQ(p.mensaje()->text(),
              "1 PDF(s) leídos (0 desde caché). 1 RFC con documentos. 1 de 2 destinatarios "
              "tienen al menos un documento. 1 destinatario no tiene ningún documento (véalo en el paso 5).");
    // Amber, not green: a recipient without any document is what to look at.
    EXPECT_EQ(p.mensaje()->tipo(), ui::TipoMensaje::AVISO);
    EXPECT_TRUE(p.completo());

    // Ticking "no documents" drops the result; unticking does not bring it back.
    p.casilla_sin_adjuntos()->setChecked(true);
    EXPECT_EQ(p.mensaje()->text(), "El envío saldrá sin documentos adjuntos.");
    EXPECT_FALSE(p.resultado().has_value());
    EXPECT_TRUE(p.completo());
    p.casilla_sin_adjuntos()->setChecked(false);
    EXPECT_FALSE(p.completo());
    EXPECT_TRUE(p.mensaje()->isHidden());

    // The same folder again: now from the cache.
    ASSERT_TRUE(correr(p));
    EXPECT_EQ(p.resultado()->leidos_de_cache, 1);
}

// The month's PDFs dropped on the vault screen: the wizard then reads the
// vault's folders of the month all from the parse cache, and a kind missing
// there comes from an earlier month, coloured by its age and said to be from
// that month.
TEST_F(Pasos, LaBovedaImportadaSeLeeDeLaCacheYCompletaConMesesAnteriores) {
    const QDate mes(HOY.year(), HOY.month(), 1);
    const QDate anterior = mes.addDays(-10);  // last month: a green certificate
    const QDate viejo = mes.addDays(-40);     // an opinion over 30 days old: red
    const QString descargas = carpeta(QStringLiteral("descargas"));
    auto en = [&](const QString& n) { return QDir(descargas).filePath(n); };
    escribir_csf(en("csf_1.pdf"), rfc_prueba(1), mes);
    escribir_opinion_sat(en("sat_1.pdf"), rfc_prueba(1), mes);
    escribir_opinion_sat(en("sat_2.pdf"), rfc_prueba(2), mes);
    escribir_csf(en("csf_2_anterior.pdf"), rfc_prueba(2), anterior);
    escribir_opinion_sat(en("sat_3_viejo.pdf"), rfc_prueba(3), viejo);
    const QString nota = escribir_archivo(QDir(carpeta("otros")).filePath("nota.docx"), "x");
    const QString raiz = carpeta(QStringLiteral("boveda"));
    BovedaService(raiz).fijar_ruta(raiz);

    ui::VistaBoveda boveda;
    ASSERT_TRUE(soltar_en(&boveda, {descargas, nota}));
    ASSERT_TRUE(esperar_hasta([&] { return boveda.worker() == nullptr; }));
    EXPECT_EQ(boveda.mensaje()->text(),
              "5 documento(s) guardados, 3 RFC. Se dejó fuera lo que no es un PDF ni una "
              "carpeta: «nota.docx».");
    EXPECT_EQ(boveda.mensaje()->tipo(), ui::TipoMensaje::AVISO);

    const std::vector<Destinatario> ds{destinatario(1), destinatario(2), destinatario(3)};
    const std::vector<TipoDoc> tipos{TipoDoc::CSF, TipoDoc::OPINION_SAT};
    PasoDocumentos p;
    p.preparar(tipos, ds, mes, false);
    p.usar_boveda();
    const QString mm = mes.toString("MM/yyyy");
    EXPECT_EQ(p.mensaje()->text(), "Se agregaron 2 carpeta(s) de la bóveda, de 3 destinatario(s). Lo que falte de " +
                                       mm +
                                       " se tomará del mes anterior más reciente que lo tenga. Pulse «Leer y "
                                       "emparejar por RFC».");
    EXPECT_TRUE(p.usa_boveda());
    ASSERT_EQ(p.lista_origenes()->count(), 3);
    EXPECT_EQ(p.lista_origenes()->item(0)->text(),
              "[bóveda] Lo que falte de " + mm + ": el más reciente de los meses anteriores");
    ASSERT_TRUE(correr(p));
    const ResultadoEmparejamiento r = *p.resultado();
    EXPECT_EQ(r.todos.size(), 5);
    EXPECT_EQ(r.leidos_de_cache, 5);
    EXPECT_EQ(p.mensaje()->text(),
              "5 PDF(s) leídos (5 desde caché). 3 RFC con documentos. 3 de 3 destinatarios tienen al menos un "
              "documento. 2 documento(s) tomados de meses anteriores de la bóveda.");
    EXPECT_EQ(p.mensaje()->tipo(), ui::TipoMensaje::EXITO);

    PasoValidacion v;
    v.construir(ds, p.resultado(), p.tipos_requeridos(), p.reparto());
    const QTableView* t = v.tabla();
    const QString de_anterior = texto_mes_anterior(QDate(anterior.year(), anterior.month(), 1));
    const QString de_viejo = texto_mes_anterior(QDate(viejo.year(), viejo.month(), 1));
    auto dias = [](const QDate& d) { return QString::number(d.daysTo(HOY)) + " días"; };
    EXPECT_EQ(celda(t, rfc_prueba(2), "CSF").toString(), de_anterior);
    EXPECT_EQ(celda(t, rfc_prueba(2), "CSF", PasoValidacion::ROL_SEMAFORO).toString(), "VERDE");
    const QString ayuda = celda(t, rfc_prueba(2), "CSF", Qt::ToolTipRole).toString();
    EXPECT_TRUE(ayuda.startsWith("Constancia de Situacion Fiscal (SAT).pdf\n" + dias(anterior) + " de antigüedad | " +
                                 de_anterior + "\n"))
        << ayuda.toStdString();
    EXPECT_TRUE(ayuda.contains("\n" + de_anterior + ": la bóveda no tenía este documento en el mes del envío"));
    EXPECT_EQ(celda(t, rfc_prueba(3), "Op. SAT").toString(), de_viejo);
    EXPECT_EQ(celda(t, rfc_prueba(3), "Op. SAT", PasoValidacion::ROL_SEMAFORO).toString(), "ROJO");
    EXPECT_EQ(celda(t, rfc_prueba(3), "CSF").toString(), "falta");
    EXPECT_EQ(celda(t, rfc_prueba(1), "CSF").toString(), dias(mes));

    // Removing the earlier months' entry (listed first) reads only the month's folders.
    p.lista_origenes()->setCurrentRow(0);
    for (QPushButton* b : p.tarjeta_origen()->findChildren<QPushButton*>())
        if (b->text() == "Quitar seleccionado") b->click();
    EXPECT_FALSE(p.busca_meses_anteriores());
    ASSERT_TRUE(correr(p));
    EXPECT_EQ(p.resultado()->todos.size(), 3);
    EXPECT_TRUE(p.resultado()->de_meses_anteriores.empty());

    // Another month: the vault's folders and its earlier months follow it,
    // and the reading is made again for it.
    const QDate antes = mes.addMonths(-1);
    p.preparar(tipos, ds, antes, false);
    ASSERT_TRUE(esperar_hasta([&] { return !p.procesando() && p.resultado().has_value(); }));
    EXPECT_EQ(p.lista_origenes()->item(0)->text(),
              "[bóveda] Lo que falte de " + antes.toString("MM/yyyy") + ": el más reciente de los meses anteriores");
    const ResultadoEmparejamiento r2 = *p.resultado();
    EXPECT_EQ(r2.documento(rfc_prueba(2), TipoDoc::CSF)->fecha_emision, anterior);
    EXPECT_FALSE(r2.mes_anterior(rfc_prueba(2), TipoDoc::CSF).has_value());
    EXPECT_EQ(r2.mes_anterior(rfc_prueba(3), TipoDoc::OPINION_SAT), QDate(viejo.year(), viejo.month(), 1));
    EXPECT_FALSE(r2.documento(rfc_prueba(1), TipoDoc::CSF).has_value());  // nothing of this client before
}

// What the file manager drops on step 4: PDFs and folders become origins
// read as if chosen in the dialogs; on the extra-files card, extra files;
// anything else is named in the strip.
TEST_F(Pasos, SoltarArchivosYCarpetasEnElPasoCuatro) {
    const QString pdfs = carpeta(QStringLiteral("pdfs"));
    escribir_csf(QDir(pdfs).filePath("csf_1.pdf"), rfc_prueba(1), HOY.addDays(-2));
    const QString suelto = QDir(carpeta("sueltos")).filePath("SAT_2.PDF");
    escribir_opinion_sat(suelto, rfc_prueba(2), HOY.addDays(-1));
    const QString nota = escribir_archivo(QDir(carpeta("sueltos")).filePath("nota.docx"), "x");
    const QString libro = escribir_archivo(QDir(carpeta("sueltos")).filePath("ISR_" + rfc_prueba(1) + ".xlsx"), "x");

    PasoDocumentos p;
    p.resize(1000, 800);
    p.preparar({TipoDoc::CSF, TipoDoc::OPINION_SAT}, {destinatario(1), destinatario(2)}, {}, true);
    p.show();
    QCoreApplication::processEvents();
    auto centro = [&](QWidget* w) { return w->mapTo(&p, w->rect().center()); };
    ASSERT_TRUE(soltar_en(&p, {pdfs, suelto, nota, "https://ejemplo.mx/opinion.pdf"}, centro(p.lista_origenes())));
    EXPECT_EQ(p.origenes(), (QStringList{pdfs, suelto}));
    EXPECT_EQ(textos(p.lista_origenes()),
              (QStringList{"[carpeta] " + QDir::toNativeSeparators(pdfs), "[archivo] SAT_2.PDF"}));
    EXPECT_EQ(p.mensaje()->text(),
              "Se agregaron 2 carpeta(s) o archivo(s). Pulse «Leer y emparejar por RFC». Se dejó fuera lo que no es "
              "un PDF ni una carpeta: «nota.docx». Solo se pueden soltar archivos y carpetas de este equipo, no "
              "direcciones de internet.");
    EXPECT_EQ(p.mensaje()->tipo(), ui::TipoMensaje::AVISO);
    ASSERT_TRUE(correr(p));
    EXPECT_EQ(p.resultado()->todos.size(), 2);
    EXPECT_EQ(p.resultado()->rfcs(), (std::set<QString>{rfc_prueba(1), rfc_prueba(2)}));

    // The same again adds nothing; a lone paper that is no PDF adds nothing either.
    ASSERT_TRUE(soltar_en(&p, {suelto}, centro(p.lista_origenes())));
    EXPECT_EQ(p.mensaje()->text(), "Lo que soltó ya estaba en la lista de origen.");
    ASSERT_TRUE(soltar_en(&p, {nota}));
    EXPECT_EQ(p.origenes().size(), 2);
    EXPECT_EQ(p.mensaje()->text(), "Se dejó fuera lo que no es un PDF ni una carpeta: «nota.docx».");

    // On the extra-files card, the workbook travels as an extra file.
    ASSERT_TRUE(soltar_en(&p, {libro}, centro(p.lista_libres())));
    EXPECT_EQ(p.archivos_libres(), QStringList{libro});
    EXPECT_EQ(p.origenes().size(), 2);
    EXPECT_EQ(textos(p.lista_libres()), QStringList{"ISR_" + rfc_prueba(1) + ".xlsx   ->   " + rfc_prueba(1)});
    EXPECT_EQ(p.mensaje()->text(), "Se agregaron 1 archivo(s) adicionales.");

    // With "no documents" ticked the origins stay as they are.
    p.casilla_sin_adjuntos()->setChecked(true);
    ASSERT_TRUE(soltar_en(&p, {QDir(pdfs).filePath("csf_1.pdf")}, centro(p.lista_origenes())));
    EXPECT_EQ(p.origenes().size(), 2);
    EXPECT_EQ(p.mensaje()->text(), "Desmarque «Enviar sin adjuntar documentos» para agregar documentos.");
}

// The flag is seen before each file: a cancel asked while file 3 is read
// ends the run with exactly three documents, and that partial result counts.
TEST_F(Pasos, CancelarLaLecturaConservaLoLeido) {
    const UnSoloHilo uno_a_la_vez;  // the cancel lands after an exact file
    const QString pdfs = carpeta(QStringLiteral("pdfs"));
    escribir_pdfs(pdfs, 30);
    PasoDocumentos p;
    p.preparar({TipoDoc::CSF}, {destinatario(1)}, {}, false);
    p.agregar_origenes({pdfs});
    p.procesar();
    ui::WorkerEmparejamiento* w = p.worker();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(p.boton_procesar()->isEnabled());
    EXPECT_FALSE(p.boton_cancelar()->isHidden());
    QObject::connect(
        w, &ui::WorkerEmparejamiento::progreso, w,
        [w](int actual, int, const QString&) {
            if (actual == 3) w->cancelar();
        },
        Qt::DirectConnection);
    ASSERT_TRUE(esperar_hasta([&] { return p.boton_procesar()->isEnabled(); }));
    ASSERT_TRUE(p.resultado().has_value());
    EXPECT_EQ(p.resultado()->todos.size(), 3);
    EXPECT_TRUE(p.completo());
    EXPECT_TRUE(p.boton_cancelar()->isHidden());
    EXPECT_TRUE(p.detalle()->text().isEmpty());
    EXPECT_TRUE(p.mensaje()->text().startsWith("3 PDF(s) leídos (0 desde caché)."));
}

TEST_F(Pasos, ArchivosAdicionalesSeRepartenPorNombreYLlegananSuFila) {
    const QString extras = carpeta(QStringLiteral("extras"));
    for (const char* n : {"07_TRA_AC_DIOT.pdf", "ISR TRA y ORL julio.xlsx", "sin_duenio.txt", "programa.exe"})
        escribir_archivo(QDir(extras).filePath(QString::fromLatin1(n)), "x");
    const std::vector<Destinatario> ds{destinatario(1, true, QStringLiteral("TRA")),
                                       destinatario(2, true, QStringLiteral("ORL"))};
    PasoDocumentos p;
    p.preparar({}, ds, {}, true);
    m_dialogos->archivos.enqueue({extras});
    for (QPushButton* b : p.tarjeta_libres()->findChildren<QPushButton*>())
        if (b->text() == "Agregar carpeta...") b->click();
    EXPECT_EQ(m_dialogos->ultimo("elegir_carpeta").titulo, "Elegir la carpeta con los archivos adicionales");
    EXPECT_EQ(textos(p.lista_libres()),
              (QStringList{"07_TRA_AC_DIOT.pdf   ->   " + rfc_prueba(1),
                           "ISR TRA y ORL julio.xlsx   ->   AMBIGUO: " + rfc_prueba(1) + ", " + rfc_prueba(2),
                           "sin_duenio.txt   ->   sin destinatario"}));
    EXPECT_EQ(p.detalle_libres()->text(),
              "1 archivo(s) repartidos entre 1 de 2 destinatario(s). 1 coinciden con más de un cliente y no se "
              "asignaron; agréguelos a mano. 1 no casaron con ningún RFC ni alias.  Lo que quede sin repartir puede "
              "agregarlo a mano en el paso 5.");
    ASSERT_TRUE(p.reparto().has_value());

    PasoValidacion v;
    v.construir(ds, std::nullopt, {}, p.reparto());
    EXPECT_EQ(v.filas()[0].extras, QStringList{QDir(extras).filePath("07_TRA_AC_DIOT.pdf")});
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(1), "Otros").toString(), "1");
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(1), "Otros", Qt::ToolTipRole).toString(), "07_TRA_AC_DIOT.pdf");
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(2), "Otros").toString(), "-");
}

TEST_F(Pasos, ValidacionSinDocumentosRequeridos) {
    PasoValidacion v;
    v.construir({destinatario(1), destinatario(2)}, std::nullopt, {}, std::nullopt);
    EXPECT_EQ(encabezados(v.tabla()),
              (QStringList{"Estado", "RFC", "Razón social", "Correos", "Otros", "Se envía", "Motivo"}));
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(v.tabla()->model()->index(r, 0).data(PasoValidacion::ROL_SEMAFORO).toString(), "VERDE");
    EXPECT_EQ(textos(v.lista_sin_emparejar()), QStringList{"Todos los PDFs se emparejaron."});
    EXPECT_EQ(textos(v.lista_sin_documento()), QStringList{"Ningún destinatario tiene documentos faltantes."});
    EXPECT_EQ(v.mensaje()->text(), "Los 2 destinatarios están listos.");
    EXPECT_EQ(v.mensaje()->tipo(), ui::TipoMensaje::EXITO);
}

// Someone else's PDF loaded by hand stays in the slot, and says so in its
// cell, in the strip and among the row's warnings; rebuilding drops it.
TEST_F(Pasos, CargaManualDeOtroRfcSeVeEnSuCelda) {
    const QString ajeno = QDir(carpeta("sueltos")).filePath("constancia.pdf");
    escribir_csf(ajeno, rfc_prueba(7), HOY.addDays(-3));
    const std::vector<Destinatario> ds{destinatario(1), destinatario(2)};
    PasoValidacion v;
    v.construir(ds, std::nullopt, {TipoDoc::CSF}, std::nullopt);
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(2), "CSF").toString(), "falta");

    m_dialogos->archivos.enqueue({ajeno});
    v.cargar_manual(1, TipoDoc::CSF);
    EXPECT_EQ(m_dialogos->ultimo("abrir_archivo").titulo, "Elegir " + etiqueta(TipoDoc::CSF) + " de " + rfc_prueba(2));
    // While it reads, the table waits disabled under a busy cursor.
    EXPECT_TRUE(v.cargando());
    EXPECT_FALSE(v.tabla()->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    ASSERT_TRUE(esperar_hasta([&] { return !v.cargando(); }));
    EXPECT_TRUE(v.tabla()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    const QString ojo = "Ojo: el documento es del RFC " + rfc_prueba(7) + ", no de " + rfc_prueba(2) + ".";
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(2), "CSF").toString(), "Otro RFC");
    const QString aviso_celda = celda(v.tabla(), rfc_prueba(2), "CSF", Qt::ToolTipRole).toString();
    EXPECT_TRUE(aviso_celda.startsWith("constancia.pdf (cargado a mano)\n")) << aviso_celda.toStdString();
    EXPECT_TRUE(aviso_celda.contains(ojo)) << aviso_celda.toStdString();
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(2), "CSF", Qt::BackgroundRole).value<QColor>(), QColor("#FDECEE"));
    // Seen whole: its column grew to the warning's width.
    QFont negrita = v.tabla()->font();
    negrita.setBold(true);
    EXPECT_GE(v.tabla()->columnWidth(encabezados(v.tabla()).indexOf("CSF")),
              QFontMetrics(negrita).horizontalAdvance(celda(v.tabla(), rfc_prueba(2), "CSF").toString()));
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(2), "CSF", PasoValidacion::ROL_SEMAFORO).toString(), "VERDE");
    EXPECT_TRUE(textos(v.lista_avisos()).contains(ojo)) << textos(v.lista_avisos()).join('|').toStdString();
    EXPECT_EQ(v.filas()[1].documentos.at(TipoDoc::CSF).origen, OrigenAdjunto::MANUAL);
    EXPECT_FALSE(v.filas()[0].documentos.at(TipoDoc::CSF).hay_documento());

    // Someone else's certificate is never sent on a load alone: the user is
    // asked, naming both taxpayers, and the row waits until the answer is yes.
    const prueba::DialogoVisto pregunta = m_dialogos->ultimo("preguntar");
    EXPECT_EQ(pregunta.titulo, "Documento de otro contribuyente");
    for (const QString& parte : {rfc_prueba(7), rfc_prueba(2), QStringLiteral("Cliente 2")})
        EXPECT_TRUE(pregunta.texto.contains(parte)) << pregunta.texto.toStdString();
    EXPECT_FALSE(v.filas()[1].enviable());
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(2), "Se envía").toString(), "No");
    EXPECT_TRUE(v.filas()[1].motivo_bloqueo().contains("el documento es del RFC " + rfc_prueba(7)));
    EXPECT_EQ(v.mensaje()->tipo(), ui::TipoMensaje::AVISO);
    EXPECT_TRUE(v.mensaje()->text().startsWith("La fila de Cliente 2 queda detenida"));
    // The row's menu asks again; a yes lets it go, for this row only.
    std::unique_ptr<QMenu> menu(v.crear_menu(1));
    QAction* confirmar = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Confirmar CSF del RFC " + rfc_prueba(7) + "...") confirmar = a;
    ASSERT_NE(confirmar, nullptr);
    m_dialogos->respuestas.enqueue(true);
    confirmar->trigger();
    EXPECT_TRUE(v.filas()[1].enviable());
    EXPECT_TRUE(v.filas()[1].documentos.at(TipoDoc::CSF).ajeno_confirmado);

    // A file that cannot be read leaves the row as it was.
    m_dialogos->archivos.enqueue({m_datos.ruta("no_existe.pdf")});
    v.cargar_manual(0, TipoDoc::CSF);
    ASSERT_TRUE(esperar_hasta([&] { return !v.cargando(); }));
    EXPECT_EQ(v.mensaje()->tipo(), ui::TipoMensaje::ERROR);
    EXPECT_TRUE(v.mensaje()->text().startsWith("No se pudo cargar el documento: "));
    EXPECT_FALSE(v.filas()[0].documentos.at(TipoDoc::CSF).hay_documento());

    // Going back to step 4 and forward again rebuilds the rows from scratch.
    v.omitir({0}, true);
    v.construir(ds, std::nullopt, {TipoDoc::CSF}, std::nullopt);
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(2), "CSF").toString(), "falta");
    EXPECT_EQ(v.filas()[0].motivo_omision, QString::fromUtf8(MOTIVO_SIN_DOCUMENTOS));
}

// A bank receipt named like a 32-D opinion and an unreadable download named
// like an IMSS opinion are never attached on the strength of their names: the
// slot says "Revisar" and counts as missing. A client with none of the
// documents starts left out, with the reason, and can be taken back.
TEST_F(Pasos, LoQueSoloSeReconocePorSuNombreNoSeAdjunta) {
    const QString pdfs = carpeta(QStringLiteral("mes"));
    auto ruta = [&](const QString& n) { return QDir(pdfs).filePath(n); };
    escribir_csf(ruta("csf1.pdf"), rfc_prueba(1), HOY.addDays(-2));
    const QString recibo = ruta(rfc_prueba(1) + "_op_julio.pdf");
    escribir_pdf_lineas(recibo, {{"BANCO DEL NORTE SA", "Comprobante de pago interbancario", "Importe: 1,500.00 MXN",
                                  "Referencia 0042"}});
    const QString html = ruta("opinión imss " + rfc_prueba(2) + ".pdf");
    escribir_archivo(html, "<html><body><h1>Error 500</h1>Intente mas tarde</body></html>");
    const std::vector<Destinatario> ds{destinatario(1), destinatario(2), destinatario(3)};
    const std::vector<TipoDoc> tipos{TipoDoc::CSF, TipoDoc::OPINION_SAT, TipoDoc::OPINION_IMSS};

    PasoDocumentos docs;
    docs.preparar(tipos, ds, QDate(HOY.year(), HOY.month(), 1), false);
    docs.agregar_origenes({pdfs});
    ASSERT_TRUE(correr(docs));
    PasoValidacion v;
    v.construir(ds, docs.resultado(), docs.tipos_requeridos(), docs.reparto());

    // Client 1: its certificate goes; the receipt is shown for review only.
    const FilaValidacion& uno = v.filas()[0];
    EXPECT_TRUE(uno.documentos.at(TipoDoc::CSF).hay_documento());
    const EstadoDocumento& sat = uno.documentos.at(TipoDoc::OPINION_SAT);
    EXPECT_FALSE(sat.hay_documento());
    ASSERT_TRUE(sat.por_revisar.has_value());
    EXPECT_EQ(sat.por_revisar->ruta, recibo);
    EXPECT_TRUE(sat.motivo.startsWith("Revisar: ")) << sat.motivo.toStdString();
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(1), "Op. SAT").toString(), "Revisar");
    EXPECT_TRUE(celda(v.tabla(), rfc_prueba(1), "Op. SAT", Qt::ToolTipRole)
                    .toString()
                    .startsWith("Revisar: " + QFileInfo(recibo).fileName()));
    EXPECT_TRUE(uno.enviable());

    // Client 2: only the unreadable "opinion", so nothing at all: left out.
    const FilaValidacion& dos = v.filas()[1];
    EXPECT_FALSE(dos.documentos.at(TipoDoc::OPINION_IMSS).hay_documento());
    EXPECT_TRUE(dos.documentos.at(TipoDoc::OPINION_IMSS).por_revisar.has_value());
    EXPECT_FALSE(dos.enviable());
    EXPECT_EQ(dos.motivo_bloqueo(), QString::fromUtf8(MOTIVO_SIN_DOCUMENTOS));
    // Client 3: no document at all: left out too, until the user takes it back.
    EXPECT_FALSE(v.filas()[2].enviable());
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(3), "Motivo").toString(), QString::fromUtf8(MOTIVO_SIN_DOCUMENTOS));
    v.omitir({2}, false);
    EXPECT_TRUE(v.filas()[2].enviable());
    EXPECT_EQ(rfcs_de(v.enviables()), (QStringList{rfc_prueba(1), rfc_prueba(3)}));

    // With "no documents" ticked, nobody is left out for lacking them.
    PasoValidacion sin;
    sin.construir(ds, std::nullopt, {}, std::nullopt);
    EXPECT_EQ(sin.enviables().size(), 3u);
}

TEST_F(Pasos, OmitirIncluirFiltrarYElMenuDeLaFila) {
    SettingsService ajustes;
    Ajustes a = ajustes.cargar();
    a.vigencia[TipoDoc::CSF] = ReglaVigencia{90, true, 0.8};
    ajustes.guardar(a);
    // Row 1 green, row 2 blocked (no CSF under a blocking rule), row 3 amber.
    const QString pdfs = carpeta("pdfs");
    escribir_csf(QDir(pdfs).filePath("a.pdf"), rfc_prueba(1), HOY.addDays(-2));
    escribir_csf(QDir(pdfs).filePath("c.pdf"), rfc_prueba(3), HOY.addDays(-80));
    const ResultadoEmparejamiento r = MatchingService().emparejar({pdfs});
    const std::vector<Destinatario> ds{destinatario(1), destinatario(2), destinatario(3)};
    PasoValidacion v;
    v.construir(ds, r, {TipoDoc::CSF}, std::nullopt);
    auto metricas = [&] {
        return QStringList{v.metrica_destinatarios()->valor()->text(), v.metrica_enviables()->valor()->text(),
                           v.metrica_no_enviables()->valor()->text(), v.metrica_advertencia()->valor()->text()};
    };
    EXPECT_EQ(metricas(), (QStringList{"3", "2", "1", "1"}));

    // The context menu of row 3, then leaving it out through it.
    std::unique_ptr<QMenu> menu(v.crear_menu(2));
    QStringList entradas;
    for (QAction* act : menu->actions()) entradas << (act->isSeparator() ? QStringLiteral("--") : act->text());
    EXPECT_EQ(entradas, (QStringList{"Cargar CSF a mano...", "--", "Agregar archivo a este destinatario...", "--",
                                     "Omitir este destinatario"}));
    menu->actions().last()->trigger();
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(3), "Se envía").toString(), "No");
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(3), "Motivo").toString(), "Omitido por el usuario");
    EXPECT_EQ(metricas(), (QStringList{"3", "1", "2", "0"}));  // a left-out amber row is no warning

    // "Solo omitidos" also shows the blocked row nobody left out; filters never change the counts.
    v.fijar_filtro("omitidos");
    EXPECT_EQ(v.tabla()->model()->rowCount(), 2);
    EXPECT_EQ(v.tabla()->model()->index(0, 0).data(PasoValidacion::ROL_FILA).toInt(), 1);
    EXPECT_EQ(metricas(), (QStringList{"3", "1", "2", "0"}));
    // Taking back both from the filtered view: the blocked one stays unsendable.
    v.tabla()->selectAll();
    v.boton_incluir()->click();
    EXPECT_EQ(rfcs_de(v.enviables()), (QStringList{rfc_prueba(1), rfc_prueba(3)}));
    EXPECT_EQ(rfcs_de(v.omitidas()), QStringList{rfc_prueba(2)});
    v.fijar_filtro("problema");
    EXPECT_EQ(v.tabla()->model()->rowCount(), 1);
    v.fijar_filtro("todos");

    // An extra file, then the same file again through another spelling: nothing more, nothing said.
    const QString extra = escribir_archivo(QDir(pdfs).filePath("acuse.txt"), "x");
    m_dialogos->archivos.enqueue({extra});
    v.agregar_extra(0);
    EXPECT_EQ(v.mensaje()->text(),
              "1 archivo(s) agregados a Cliente 1. No se analizan: se mandan tal cual, revise el "
              "paso 6.");
    EXPECT_EQ(m_dialogos->ultimo("abrir_archivos").titulo, "Archivos adicionales para Cliente 1");
    v.mensaje()->mostrar("marca");
    m_dialogos->archivos.enqueue({pdfs + "/../pdfs/acuse.txt"});
    v.agregar_extra(0);
    EXPECT_EQ(v.mensaje()->text(), "marca");
    EXPECT_EQ(v.filas()[0].extras.size(), 1);
    menu.reset(v.crear_menu(0));
    QMenu* quitar = nullptr;
    for (QAction* act : menu->actions())
        if (act->menu()) quitar = act->menu();
    ASSERT_NE(quitar, nullptr);
    EXPECT_EQ(quitar->title(), "Quitar archivo adicional");
    ASSERT_EQ(quitar->actions().size(), 1);
    EXPECT_EQ(quitar->actions()[0]->text(), "acuse.txt");
    quitar->actions()[0]->trigger();
    EXPECT_TRUE(v.filas()[0].extras.isEmpty());
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(1), "Otros").toString(), "-");
}

TEST_F(Pasos, LaTablaExportadaCoincideConLaPantalla) {
    const QString pdfs = carpeta("pdfs");
    escribir_csf(QDir(pdfs).filePath("a.pdf"), rfc_prueba(1), HOY.addDays(-100));
    escribir_opinion_sat(QDir(pdfs).filePath("b.pdf"), rfc_prueba(1), HOY.addDays(-4));
    const std::vector<Destinatario> ds{destinatario(1), destinatario(2, false)};
    PasoValidacion v;
    v.construir(ds, MatchingService().emparejar({pdfs}), {TipoDoc::CSF, TipoDoc::OPINION_SAT}, std::nullopt);
    v.fijar_filtro("enviables");  // the export takes every row whatever the filter

    const QString destino = m_datos.ruta("salida/validacion.csv");
    QDir().mkpath(m_datos.ruta("salida"));
    m_dialogos->archivos.enqueue({destino});
    v.exportar();
    EXPECT_EQ(m_dialogos->ultimo("guardar_archivo").titulo, "Guardar tabla de validación");
    EXPECT_TRUE(QFileInfo(m_dialogos->ultimo("guardar_archivo").texto).fileName().startsWith("validacion_"));
    ASSERT_TRUE(esperar_hasta([&] { return !v.exportando(); }));
    const QString escrito = m_datos.ruta("salida/validacion.xlsx");
    EXPECT_EQ(v.mensaje()->text(), "Tabla exportada a " + QDir::toNativeSeparators(escrito));

    const Resultado r = python(QStringLiteral(R"(
import sys, json, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Validación"]
print(json.dumps([[c.value for c in fila] + [fila[0].fill.fgColor.rgb[-6:]] for fila in ws.iter_rows()]))
)"),
                               {escrito});
    ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
    const QJsonArray filas = QJsonDocument::fromJson(r.salida.toUtf8()).array();
    ASSERT_EQ(filas.size(), 3);
    auto fila = [&](int i) {
        QStringList t;
        for (const QJsonValue& c : filas[i].toArray()) t << (c.isDouble() ? QString::number(c.toInt()) : c.toString());
        return t;
    };
    const QString fecha_csf = HOY.addDays(-100).toString("dd/MM/yyyy");
    const QString fecha_sat = HOY.addDays(-4).toString("dd/MM/yyyy");
    EXPECT_EQ(fila(0).mid(0, 13), (QStringList{"RFC", "Razón social", "Correos", "CSF archivo", "CSF fecha", "CSF días",
                                               "CSF estado", "Op. SAT archivo", "Op. SAT fecha", "Op. SAT días",
                                               "Op. SAT estado", "Se envía", "Motivo"}));
    EXPECT_EQ(fila(1), (QStringList{rfc_prueba(1), "Cliente 1", "cliente1@ejemplo.mx", "a.pdf", fecha_csf, "100",
                                    "100 días de antigüedad (límite 90)", "b.pdf", fecha_sat, "4",
                                    "4 días de antigüedad", "Sí", "", "FADBDF"}));
    const QString sin_documentos = QString::fromUtf8(MOTIVO_SIN_DOCUMENTOS);
    EXPECT_EQ(fila(2), (QStringList{rfc_prueba(2), "Cliente 2", "", "-", "", "", "Sin documento", "-", "", "",
                                    "Sin documento", "No", sin_documentos, "ECEDEF"}));
    // What the screen shows for the same rows.
    v.fijar_filtro("todos");
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(1), "Se envía").toString(), "Sí");
    EXPECT_EQ(celda(v.tabla(), rfc_prueba(2), "Motivo").toString(), sin_documentos);
}

// A month of the four documents for clients with long names, read and shown
// in the real window at 1440x900 (a resend opens step 5 straight away): the
// state, RFC, name and a cell per kind are all in sight without scrolling
// sideways, none cut; narrower, the table scrolls and the identifying
// columns stay put. The counters add up to the rows.
TEST_F(Pasos, CuatroTiposCabenEnLaVentanaYLasCuentasCuadran) {
    const std::vector<TipoDoc> tipos{TipoDoc::CSF, TipoDoc::OPINION_SAT, TipoDoc::OPINION_IMSS,
                                     TipoDoc::OPINION_INFONAVIT};
    const QString pdfs = carpeta("mes");
    std::vector<Destinatario> ds;
    for (int i = 1; i <= 6; ++i) {
        const QString rfc = rfc_prueba(i);
        auto ruta = [&](const char* tipo) {
            return QDir(pdfs).filePath(QStringLiteral("%1_%2_JULIO_2026_DESCARGADO_DEL_PORTAL.pdf").arg(tipo, rfc));
        };
        escribir_csf(ruta("CONSTANCIA_SITUACION_FISCAL"), rfc, HOY.addDays(-i * 17));
        escribir_opinion_sat(ruta("OPINION_CUMPLIMIENTO_SAT"), rfc, HOY.addDays(-4));
        if (i != 3) escribir_opinion_imss(ruta("OPINION_CUMPLIMIENTO_IMSS"), rfc, HOY.addDays(-2));
        escribir_infonavit(ruta("CONSTANCIA_INFONAVIT"), rfc, HOY.addDays(-i));
        Destinatario d = destinatario(i, i != 5);
        d.razon_social = QStringLiteral(
                             "Comercializadora de Productos Agroindustriales del Bajío Número %1, "
                             "Sociedad Anónima de Capital Variable")
                             .arg(i);
        ds.push_back(d);
    }
    const ResultadoEmparejamiento emparejado = MatchingService().emparejar({pdfs});
    std::vector<FilaValidacion> filas =
        ValidationService(SettingsService().cargar()).construir_filas(ds, emparejado, tipos);
    filas[1].omitido = true;
    filas[1].motivo_omision = QStringLiteral("Omitido por el usuario");
    const Plantilla plantilla = session_scope([&](Sesion& s) {
        Plantilla p;
        p.nombre = QStringLiteral("Mensual completo");
        p.asunto = QStringLiteral("Documentos de {{ razon_social }}");
        p.cuerpo_html = QStringLiteral("<p>Anexos.</p>");
        p.fijar_docs_requeridos(tipos);
        return PlantillaRepo(s).guardar(p);
    });

    ui::VentanaPrincipal ventana;
    ventana.resize(1440, 900);
    ventana.show();
    ventana.mostrar(QStringLiteral("asistente"));
    ASSERT_TRUE(ventana.asistente()->preparar_reenvio(1, filas, plantilla, QStringLiteral("2026-07")));
    QApplication::processEvents();
    PasoValidacion* paso = ventana.asistente()->paso_validacion();
    QTableView* t = paso->tabla();
    ASSERT_EQ(encabezados(t).mid(0, 7),
              (QStringList{"Estado", "RFC", "Razón social", "CSF", "Op. SAT", "Op. IMSS", "Op. INFONAVIT"}));
    ASSERT_EQ(t->model()->rowCount(), 6);

    QHeaderView* h = t->horizontalHeader();
    EXPECT_LE(h->length(), t->viewport()->width());
    EXPECT_EQ(t->horizontalScrollBar()->maximum(), 0);
    // Nothing of the state, the RFC or a document's cell is cut.
    const QFontMetrics medida(t->font());
    for (int c : {0, 1, 3, 4, 5, 6})
        for (int r = 0; r < t->model()->rowCount(); ++r) {
            const QModelIndex i = t->model()->index(r, c);
            const int icono = i.data(Qt::DecorationRole).isValid() ? 16 : 0;
            EXPECT_GE(t->columnWidth(c), medida.horizontalAdvance(i.data().toString()) + icono)
                << encabezados(t)[c].toStdString() << " " << i.data().toString().toStdString();
        }
    // The name keeps a useful width and elides, whole in its tooltip.
    QStringList anchos;
    for (int c = 0; c < t->model()->columnCount(); ++c) anchos << QString::number(t->columnWidth(c));
    EXPECT_GE(t->columnWidth(2), 150) << anchos.join(' ').toStdString() << " de " << t->viewport()->width();
    EXPECT_EQ(t->model()->index(0, 2).data(Qt::ToolTipRole).toString(), ds[0].razon_social);

    // The counts: sent plus not sent is every row; warnings are among the sent.
    auto n = [](ui::Metrica* m) { return m->valor()->text().toInt(); };
    EXPECT_EQ(n(paso->metrica_enviables()) + n(paso->metrica_no_enviables()), n(paso->metrica_destinatarios()));
    EXPECT_EQ(n(paso->metrica_destinatarios()), 6);
    EXPECT_EQ(n(paso->metrica_no_enviables()), 2);  // left out, and without address
    EXPECT_LE(n(paso->metrica_advertencia()), n(paso->metrica_enviables()));
    EXPECT_GE(n(paso->metrica_advertencia()), 1);  // the one without its IMSS opinion

    // Narrower, the table scrolls sideways and the identifying columns stay.
    ventana.resize(1000, 900);
    QApplication::processEvents();
    ASSERT_GT(t->horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(paso->columnas_fijas()->isVisible());
    t->horizontalScrollBar()->setValue(t->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    QTableView* fijas = paso->columnas_fijas();
    ASSERT_TRUE(fijas->isVisible());
    EXPECT_EQ(fijas->x(), t->frameWidth());
    int ancho = 0;
    for (int c = 0; c < 3; ++c) {
        EXPECT_FALSE(fijas->isColumnHidden(c));
        EXPECT_EQ(fijas->columnWidth(c), t->columnWidth(c));
        ancho += t->columnWidth(c);
    }
    EXPECT_TRUE(fijas->isColumnHidden(3));
    EXPECT_GE(fijas->width(), ancho);
    // One selection for both: a row chosen in either is chosen in the other.
    EXPECT_EQ(fijas->selectionModel(), t->selectionModel());
}
