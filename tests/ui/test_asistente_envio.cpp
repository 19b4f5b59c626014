// The send wizard: its frame (forward rules, hand-over between steps, the
// checks before a batch, cancelling, starting over, the close guard) and its
// first three steps (template, batch type and period, recipients from the
// catalogue, a workbook or a pasted list), on real widgets offscreen, a real
// database and the SMTP peer.
#include "app/core/boveda.h"
#include "app/core/envio.h"
#include "app/core/inicio.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/tema.h"
#include "app/ui/trabajadores/worker_envio.h"
#include "app/ui/visor_seguro.h"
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
#include "tests/support/procesos.h"
#include "tests/support/servidor_smtp.h"
#include "tests/ui/ayudas_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::pruebas;
using namespace tessivo::ui;

namespace {

qint64 crear_plantilla(const QString& nombre, const std::optional<QString>& categoria = std::nullopt,
                       const std::vector<TipoDoc>& docs = {},
                       const QString& asunto = QStringLiteral("Documentos de {{ razon_social }}")) {
    return session_scope([&](Sesion& s) {
        Plantilla p;
        p.nombre = nombre;
        p.categoria = categoria;
        p.asunto = asunto;
        p.cuerpo_html = QStringLiteral("<p>Estimado cliente {{ razon_social }}: le enviamos lo de {{ periodo }}.</p>");
        p.fijar_docs_requeridos(docs);
        return PlantillaRepo(s).guardar(p).id;
    });
}

qint64 crear_cliente(int i, const QStringList& correos) {
    return session_scope([&](Sesion& s) {
        return ClienteRepo(s).crear(rfc_prueba(i), QStringLiteral("Cliente %1").arg(i), correos).id;
    });
}

// Lists the templates again (as entering step 1 does) and selects one.
void elegir_plantilla(AsistenteEnvio& a, qint64 id) {
    a.paso_plantilla()->recargar();
    QListWidget* lista = a.paso_plantilla()->lista();
    for (int i = 0; i < lista->count(); ++i)
        if (lista->item(i)->data(Qt::UserRole).toLongLong() == id) lista->setCurrentRow(i);
}

QString lineas_pegadas(int n) {
    QStringList lineas;
    for (int i = 1; i <= n; ++i)
        lineas << QStringLiteral("%1, Cliente %2, cliente%2@ejemplo.mx").arg(rfc_prueba(i), QString::number(i));
    return lineas.join(QLatin1Char('\n'));
}

void configurar_smtp(const ConfigSMTP& smtp, double pausa = 0, int reintentos = 2) {
    Ajustes a = SettingsService().cargar();
    a.smtp = smtp;
    a.limites.pausa_segundos = pausa;
    a.limites.reintentos = reintentos;
    SettingsService().guardar(a);
}

class Asistente : public ConDatos {
protected:
    void SetUp() override { preparar_datos(); }

    // Template, mass batch, `n` pasted recipients, no documents: the wizard on step 5.
    void hasta_validacion(AsistenteEnvio& a, int n, qint64 plantilla = 0) {
        elegir_plantilla(a, plantilla ? plantilla : crear_plantilla(QStringLiteral("Aviso mensual")));
        a.siguiente();
        a.siguiente();
        a.paso_destinatarios()->pestanas()->setCurrentIndex(PasoDestinatarios::PESTANA_PEGADO);
        a.paso_destinatarios()->pegado()->setPlainText(lineas_pegadas(n));
        a.siguiente();
        a.siguiente();
        ASSERT_EQ(a.indice(), 4);
    }

    // Leaves step 5 and step 6: the wizard on step 7, ready to send.
    void hasta_envio(AsistenteEnvio& a, int n) {
        hasta_validacion(a, n);
        a.siguiente();
        ASSERT_TRUE(esperar_hasta([&] { return !a.preparando(); }));
        ASSERT_EQ(a.indice(), 5) << (m_dialogos->vistos.isEmpty() ? std::string()
                                                                  : m_dialogos->ultimo().texto.toStdString());
        a.siguiente();
        ASSERT_EQ(a.indice(), 6);
    }

    QPushButton* boton_iniciar(AsistenteEnvio& a) {
        for (QPushButton* b : a.paso_envio()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Iniciar envío")) return b;
        return nullptr;
    }

    prueba::DialogosInstalados m_dialogos;
};

// ---------------------------------------------------------------- steps 1 to 3, start to end

TEST_F(Asistente, UnCatalogoVacioDiceQueHacer) {
    AsistenteEnvio a;
    elegir_plantilla(a, crear_plantilla(QStringLiteral("Aviso mensual")));
    a.siguiente();
    a.siguiente();
    ASSERT_EQ(a.indice(), 2);
    PasoDestinatarios* p = a.paso_destinatarios();
    EXPECT_TRUE(p->catalogo_vacio()->text().startsWith(QStringLiteral("El catálogo de clientes está vacío.")));
    // With clients, a search that finds none says that instead.
    crear_cliente(1, {QStringLiteral("uno@ejemplo.mx")});
    p->recargar_catalogo();
    EXPECT_TRUE(p->catalogo_vacio()->isHidden());
    p->buscador()->setText(QStringLiteral("nadie"));
    EXPECT_EQ(p->catalogo_vacio()->text(), QStringLiteral("Ningún cliente coincide con la búsqueda."));
}

TEST_F(Asistente, DelPaso1Al3ConCadaFuenteDeDestinatarios) {
    const qint64 plantilla = crear_plantilla(QStringLiteral("Constancias del mes"), QStringLiteral("Mensual"),
                                             {TipoDoc::CSF, TipoDoc::OPINION_SAT});
    crear_cliente(1, {QStringLiteral("uno@ejemplo.mx")});
    crear_cliente(2, {QStringLiteral("dos@ejemplo.mx")});

    // A workbook whose recipients are on its second, active sheet.
    const QString libro = m_datos.ruta(QStringLiteral("destinatarios.xlsx"));
    const Resultado r = python(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active.title = "Notas"
wb.active["A1"] = "no es esta hoja"
ws = wb.create_sheet("Clientes")
ws.append(["RFC", "Nombre", "Correo"])
ws.append([sys.argv[2], "Transportes Ñandú", "pagos@nandu.mx"])
ws.append([sys.argv[3], "Cliente Dos", "dos@ejemplo.mx"])
wb.active = 1
wb.save(sys.argv[1])
)"),
                               {libro, rfc_prueba(3), rfc_prueba(2)});
    ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();

    struct Caso {
        const char* fuente;
        std::function<void(PasoDestinatarios*)> cargar;
        QStringList rfcs;
    };
    const std::vector<Caso> casos{
        {"catalogo",
         [](PasoDestinatarios* p) {
             p->pestanas()->setCurrentIndex(PasoDestinatarios::PESTANA_CATALOGO);
             p->tabla_catalogo()->item(1, 0)->setCheckState(Qt::Checked);
         },
         {rfc_prueba(2)}},
        {"pegado",
         [](PasoDestinatarios* p) {
             p->pestanas()->setCurrentIndex(PasoDestinatarios::PESTANA_PEGADO);
             p->pegado()->setPlainText(rfc_prueba(1) + QStringLiteral("\n") + rfc_prueba(4) +
                                       QStringLiteral("; Nuevo Cliente; nuevo@ejemplo.mx"));
         },
         {rfc_prueba(1), rfc_prueba(4)}},
        {"libro",
         [this, &libro](PasoDestinatarios* p) {
             p->pestanas()->setCurrentIndex(PasoDestinatarios::PESTANA_ARCHIVO);
             m_dialogos->archivos.enqueue({libro});
             p->findChild<QPushButton*>(QStringLiteral("elegirArchivo"))->click();
             // Read in its own thread; nothing may go forward meanwhile.
             EXPECT_TRUE(p->leyendo());
             EXPECT_FALSE(p->completo());
             ASSERT_TRUE(esperar_hasta([p] { return !p->leyendo(); }));
         },
         {rfc_prueba(3), rfc_prueba(2)}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.fuente);
        AsistenteEnvio a;
        a.show();
        EXPECT_EQ(a.encabezado()->titulo()->text(), QStringLiteral("Nuevo envío"));
        EXPECT_FALSE(a.boton_siguiente()->isEnabled());
        EXPECT_FALSE(a.boton_atras()->isEnabled());
        elegir_plantilla(a, plantilla);
        ASSERT_TRUE(a.boton_siguiente()->isEnabled());
        a.siguiente();
        EXPECT_EQ(a.indice(), 1);
        EXPECT_EQ(a.encabezado()->titulo()->text(), QStringLiteral("Nuevo envío — paso 2: Tipo de envío"));
        EXPECT_EQ(a.encabezado()->subtitulo()->text(), QStringLiteral("Masivo o individual, y el periodo"));
        EXPECT_TRUE(a.boton_siguiente()->isEnabled());
        EXPECT_TRUE(a.boton_atras()->isEnabled());
        a.siguiente();
        ASSERT_EQ(a.indice(), 2);
        EXPECT_FALSE(a.boton_siguiente()->isEnabled());

        caso.cargar(a.paso_destinatarios());
        QStringList rfcs;
        for (const Destinatario& d : a.paso_destinatarios()->destinatarios()) rfcs << d.rfc;
        EXPECT_EQ(rfcs, caso.rfcs);
        EXPECT_EQ(a.paso_destinatarios()->resumen()->tipo(), TipoMensaje::EXITO)
            << a.paso_destinatarios()->resumen()->text().toStdString();
        EXPECT_TRUE(a.boton_siguiente()->isEnabled());
        a.siguiente();
        EXPECT_EQ(a.indice(), 3);
        EXPECT_EQ(a.encabezado()->titulo()->text(), QStringLiteral("Nuevo envío — paso 4: Documentos"));
    }
}

TEST_F(Asistente, LibroConColumnasMapeadasYAltaEnElCatalogo) {
    const QString libro = m_datos.ruta(QStringLiteral("lista.xlsx"));
    const Resultado r = python(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Correo", "CC", "Nombre", "RFC"])
ws.append(["a@nuevo.mx", "copia@nuevo.mx", "Nuevo Uno", sys.argv[2]])
ws.append(["b@nuevo.mx", None, "Nuevo Dos", sys.argv[3]])
wb.save(sys.argv[1])
)"),
                               {libro, rfc_prueba(5), rfc_prueba(6)});
    ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
    PasoDestinatarios p;
    p.pestanas()->setCurrentIndex(PasoDestinatarios::PESTANA_ARCHIVO);
    EXPECT_EQ(p.archivo()->text(), QStringLiteral("Ningún archivo seleccionado"));
    EXPECT_FALSE(p.completo());

    m_dialogos->archivos.enqueue({libro});
    p.elegir_archivo();
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Elegir archivo de destinatarios"));
    ASSERT_TRUE(esperar_hasta([&] { return !p.leyendo(); }));
    EXPECT_EQ(p.archivo()->text(), QStringLiteral("lista.xlsx — 2 filas"));
    EXPECT_EQ(p.selector(QStringLiteral("rfc"))->currentText(), QStringLiteral("4. RFC"));
    EXPECT_EQ(p.selector(QStringLiteral("razon_social"))->currentText(), QStringLiteral("3. Nombre"));
    EXPECT_EQ(p.selector(QStringLiteral("email"))->currentText(), QStringLiteral("1. Correo"));
    EXPECT_EQ(p.selector(QStringLiteral("cc"))->currentText(), QStringLiteral("2. CC"));
    EXPECT_EQ(p.selector(QStringLiteral("cco"))->currentText(), QStringLiteral("(ninguna)"));
    EXPECT_EQ(p.tabla_archivo()->columnCount(), 4);
    EXPECT_EQ(p.tabla_archivo()->rowCount(), 2);
    EXPECT_EQ(p.tabla_archivo()->item(0, 2)->text(), QStringLiteral("Nuevo Uno"));
    ASSERT_EQ(p.destinatarios().size(), 2u);
    EXPECT_EQ(p.destinatarios()[0].cc, QStringList{QStringLiteral("copia@nuevo.mx")});
    EXPECT_EQ(p.resumen()->text(), QStringLiteral("2 destinatario(s) listo(s)."));

    // Without the RFC column nothing is ready.
    p.selector(QStringLiteral("rfc"))->setCurrentIndex(0);
    EXPECT_EQ(p.resumen()->text(), QStringLiteral("Falta indicar cual columna trae el RFC."));
    EXPECT_EQ(p.resumen()->tipo(), TipoMensaje::AVISO);
    EXPECT_FALSE(p.completo());

    // Ticking "Dar de alta" before the columns are right stores nothing: the
    // new clients are registered when the batch is confirmed, with the
    // columns mapped by then.
    auto en_catalogo = [] { return session_lectura([&](Sesion& s) { return ClienteRepo(s).por_rfc(rfc_prueba(5)); }); };
    p.dar_de_alta()->setChecked(true);
    p.selector(QStringLiteral("rfc"))->setCurrentIndex(3);  // the name column as the RFC: nothing usable
    p.selector(QStringLiteral("razon_social"))->setCurrentIndex(4);
    EXPECT_FALSE(en_catalogo());
    p.selector(QStringLiteral("rfc"))->setCurrentIndex(4);
    p.selector(QStringLiteral("razon_social"))->setCurrentIndex(3);
    EXPECT_EQ(p.resumen()->text(), QStringLiteral("2 destinatario(s) listo(s). 2 clientes nuevos se darán de alta al "
                                                  "confirmar el envío."));
    EXPECT_FALSE(en_catalogo());
    EXPECT_EQ(p.dar_de_alta_confirmado(), QStringLiteral("Se dieron de alta 2 clientes nuevos en el catálogo."));
    const auto cliente = en_catalogo();
    ASSERT_TRUE(cliente.has_value());
    EXPECT_EQ(cliente->razon_social, QStringLiteral("Nuevo Uno"));
    EXPECT_EQ(p.dar_de_alta_confirmado(), QString());  // only once

    // An unreadable file keeps what was loaded.
    const QString roto = escribir_archivo(m_datos.ruta(QStringLiteral("roto.xlsx")), "esto no es un libro");
    m_dialogos->archivos.enqueue({roto});
    p.elegir_archivo();
    ASSERT_TRUE(esperar_hasta([&] { return !p.leyendo(); }));
    EXPECT_TRUE(p.resumen()->text().startsWith(QStringLiteral("No se pudo leer el archivo: ")))
        << p.resumen()->text().toStdString();
    EXPECT_EQ(p.resumen()->tipo(), TipoMensaje::ERROR);
    EXPECT_EQ(p.archivo()->text(), QStringLiteral("lista.xlsx — 2 filas"));
    EXPECT_EQ(p.destinatarios().size(), 2u);
    // A cancelled choice changes nothing.
    p.elegir_archivo();
    EXPECT_EQ(p.archivo()->text(), QStringLiteral("lista.xlsx — 2 filas"));
}

// ---------------------------------------------------------------- step 1

TEST_F(Asistente, PlantillasListadasBuscadasYPrevisualizadas) {
    session_scope([](Sesion& s) {
        PlantillaRepo repo(s);
        for (const Plantilla& p : repo.listar()) repo.eliminar(p.id);
    });
    {
        PasoPlantilla vacio;
        EXPECT_EQ(vacio.lista()->count(), 0);
        EXPECT_EQ(vacio.mensaje()->text(), QStringLiteral("No hay plantillas todavía. Cree una en la sección "
                                                          "Plantillas o importe un archivo .tvpl."));
        EXPECT_EQ(vacio.mensaje()->tipo(), TipoMensaje::AVISO);
        EXPECT_FALSE(vacio.completo());
    }
    const qint64 mensual = crear_plantilla(QStringLiteral("Cierre"), QStringLiteral("Mensual"), {},
                                           QStringLiteral("Cierre de {{ periodo }}"));
    const qint64 rota = crear_plantilla(QStringLiteral("Rota"), std::nullopt, {TipoDoc::OPINION_IMSS},
                                        QStringLiteral("Asunto {{ sin_cerrar"));
    PasoPlantilla p;
    QSignalSpy cambios(&p, &PasoPlantilla::cambio);
    ASSERT_EQ(p.lista()->count(), 2);
    EXPECT_EQ(p.lista()->item(0)->text(), QStringLiteral("Cierre   \u00B7   Mensual"));
    EXPECT_EQ(p.lista()->item(1)->text(), QStringLiteral("Rota"));
    EXPECT_TRUE(p.mensaje()->isHidden());
    EXPECT_EQ(p.asunto()->text(), QStringLiteral("-"));

    p.lista()->setCurrentRow(0);
    ASSERT_TRUE(p.completo());
    EXPECT_EQ(p.plantilla()->id, mensual);
    EXPECT_TRUE(p.asunto()->text().startsWith(QStringLiteral("Asunto: Cierre de ")))
        << p.asunto()->text().toStdString();
    EXPECT_FALSE(p.asunto()->text().contains(QStringLiteral("{{")));
    EXPECT_EQ(p.documentos()->text(), QStringLiteral("Documentos que adjunta: ninguno"));
    EXPECT_TRUE(p.visor()->toPlainText().contains(QStringLiteral("Estimado cliente")))
        << p.visor()->toPlainText().toStdString();

    // A template that does not render can still be chosen.
    p.lista()->setCurrentRow(1);
    ASSERT_TRUE(p.completo());
    EXPECT_EQ(p.asunto()->text(), QStringLiteral("Asunto: Asunto {{ sin_cerrar"));
    EXPECT_EQ(p.documentos()->text(), QStringLiteral("Documentos que adjunta: ") + etiqueta(TipoDoc::OPINION_IMSS));
    EXPECT_TRUE(p.visor()->toPlainText().startsWith(QStringLiteral("No se pudo renderizar: ")));

    // Typing in the search box drops the choice.
    cambios.clear();
    p.buscador()->setText(QStringLiteral("mens"));
    EXPECT_FALSE(p.completo());
    EXPECT_EQ(cambios.count(), 1);
    ASSERT_EQ(p.lista()->count(), 1);
    EXPECT_EQ(p.lista()->item(0)->data(Qt::UserRole).toLongLong(), mensual);
    (void)rota;
}

// ---------------------------------------------------------------- step 2

TEST_F(Asistente, TipoYPeriodoEnDiciembre) {
    PasoTipo p(nullptr, QDate(2026, 12, 9));
    EXPECT_TRUE(p.completo());
    EXPECT_EQ(p.tipo(), TipoEnvio::MASIVO);
    ASSERT_EQ(p.mes()->count(), 12);
    EXPECT_EQ(p.mes()->itemText(0), QStringLiteral("Enero"));
    EXPECT_EQ(p.mes()->currentData().toInt(), 12);
    QStringList anios;
    for (int i = 0; i < p.anio()->count(); ++i) anios << p.anio()->itemText(i);
    EXPECT_EQ(anios, (QStringList{"2024", "2025", "2026", "2027", "2028"}));
    EXPECT_EQ(p.periodo_texto(), QStringLiteral("diciembre 2026"));
    EXPECT_EQ(p.periodo_fecha(), QDate(2026, 12, 1));

    QSignalSpy cambios(&p, &PasoTipo::cambio);
    p.individual()->setChecked(true);
    EXPECT_GE(cambios.count(), 1);
    EXPECT_EQ(p.tipo(), TipoEnvio::INDIVIDUAL);
    p.mes()->setCurrentIndex(6);
    p.anio()->setCurrentIndex(4);
    EXPECT_EQ(p.periodo_texto(), QStringLiteral("julio 2028"));
    EXPECT_EQ(p.periodo_fecha(), QDate(2028, 7, 1));
}

// ---------------------------------------------------------------- step 3

TEST_F(Asistente, CatalogoModoIndividualYClientesSinCorreo) {
    AsistenteEnvio a;
    elegir_plantilla(a, crear_plantilla(QStringLiteral("Aviso")));
    for (int i = 1; i <= 3; ++i) crear_cliente(i, {QStringLiteral("c%1@ejemplo.mx").arg(i)});
    crear_cliente(4, {});
    a.siguiente();
    a.paso_tipo()->individual()->setChecked(true);
    a.siguiente();
    ASSERT_EQ(a.indice(), 2);
    PasoDestinatarios* p = a.paso_destinatarios();
    QTableWidget* tabla = p->tabla_catalogo();
    ASSERT_EQ(tabla->rowCount(), 4);
    EXPECT_EQ(tabla->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(tabla->item(3, 3)->text(), QStringLiteral("sin correo"));
    EXPECT_EQ(tabla->item(3, 3)->foreground().color(), tema::texto_de(branding::ROJO));
    EXPECT_EQ(p->resumen()->text(), QStringLiteral("0 destinatario(s) listo(s)."));
    EXPECT_EQ(p->resumen()->tipo(), TipoMensaje::ERROR);

    // Three ticked in an individual batch: the first in table order stays.
    for (int fila : {2, 0, 1}) tabla->item(fila, 0)->setCheckState(Qt::Checked);
    ASSERT_EQ(p->destinatarios().size(), 1u);
    EXPECT_EQ(p->destinatarios()[0].rfc, tabla->item(0, 1)->text());
    EXPECT_EQ(p->resumen()->text(), QStringLiteral("1 destinatario(s) listo(s). El envío es individual: de 3 "
                                                   "seleccionados solo se usará el primero."));
    EXPECT_EQ(p->resumen()->tipo(), TipoMensaje::AVISO);

    // Back to a mass batch; only the client without addresses ticked.
    a.atras();
    a.paso_tipo()->masivo()->setChecked(true);
    a.siguiente();
    EXPECT_EQ(tabla->selectionMode(), QAbstractItemView::ExtendedSelection);
    p->seleccionar_ninguno();
    tabla->item(3, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(p->resumen()->text(), QStringLiteral("1 destinatario(s) listo(s). 1 sin correo: %1.").arg(rfc_prueba(4)));
    EXPECT_EQ(p->resumen()->tipo(), TipoMensaje::AVISO);
    EXPECT_TRUE(a.boton_siguiente()->isEnabled());

    p->seleccionar_todo();
    EXPECT_EQ(p->destinatarios().size(), 4u);
    // A search hides clients but keeps their ticks.
    p->buscador()->setText(rfc_prueba(2));
    EXPECT_EQ(tabla->rowCount(), 1);
    EXPECT_EQ(p->destinatarios().size(), 4u);
    p->buscador()->clear();
    a.siguiente();
    ASSERT_EQ(a.indice(), 3);

    // Coming back from step 4 reloads the catalogue with the same ticks.
    a.atras();
    EXPECT_EQ(tabla->item(0, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(p->destinatarios().size(), 4u);
    EXPECT_TRUE(a.boton_siguiente()->isEnabled());
}

TEST_F(Asistente, ListaPegadaConLineasMalas) {
    PasoDestinatarios p;
    p.pestanas()->setCurrentIndex(PasoDestinatarios::PESTANA_PEGADO);
    EXPECT_TRUE(p.pegado()->placeholderText().startsWith(QStringLiteral("ORL0505057K2, ORLESA, ")));
    QStringList lineas{lineas_pegadas(1)};
    for (int i = 1; i <= 6; ++i) lineas << QStringLiteral("renglón malo %1").arg(i);
    p.pegado()->setPlainText(lineas.join(QLatin1Char('\n')));
    ASSERT_EQ(p.destinatarios().size(), 1u);
    const QString texto = p.resumen()->text();
    EXPECT_TRUE(texto.startsWith(QStringLiteral("1 destinatario(s) listo(s). Línea 2: "))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Línea 5: ")));
    EXPECT_FALSE(texto.contains(QStringLiteral("Línea 6: ")));
    EXPECT_TRUE(texto.endsWith(QStringLiteral(" (+2 avisos más)"))) << texto.toStdString();
    EXPECT_EQ(p.resumen()->tipo(), TipoMensaje::AVISO);
}

// ---------------------------------------------------------------- frame

TEST_F(Asistente, IndicadorYEmpezarDeNuevo) {
    AsistenteEnvio a;
    QSignalSpy reinicios(&a, &AsistenteEnvio::reinicio_solicitado);
    EXPECT_EQ(a.indicador()->etiqueta(0)->text(), QStringLiteral("1. Plantilla"));
    EXPECT_EQ(a.indicador()->etiqueta(6)->text(), QStringLiteral("7. Envío"));
    EXPECT_TRUE(a.indicador()->etiqueta(0)->styleSheet().contains(QString::fromLatin1(branding::VINO)));

    // On step 1 there is no question.
    a.reiniciar();
    EXPECT_TRUE(m_dialogos->vistos.isEmpty());
    EXPECT_EQ(reinicios.count(), 1);

    elegir_plantilla(a, crear_plantilla(QStringLiteral("Otra")));
    a.siguiente();
    EXPECT_TRUE(a.indicador()->etiqueta(0)->styleSheet().contains(tema::texto_de(branding::VERDE).name()));
    EXPECT_TRUE(a.indicador()->etiqueta(1)->styleSheet().contains(QString::fromLatin1(branding::VINO)));
    EXPECT_TRUE(a.indicador()->etiqueta(2)->styleSheet().contains(QString::fromLatin1(branding::TEXTO_SUAVE)));
    m_dialogos->respuestas.enqueue(false);
    a.reiniciar();
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Empezar de nuevo"));
    EXPECT_EQ(m_dialogos->ultimo().texto, QStringLiteral("Se perderá lo capturado en este asistente. ¿Continuar?"));
    EXPECT_EQ(reinicios.count(), 1);
    m_dialogos->respuestas.enqueue(true);
    a.reiniciar();
    EXPECT_EQ(reinicios.count(), 2);

    // Back to step 1 lists the templates again: the choice must be made anew.
    a.atras();
    EXPECT_EQ(a.indice(), 0);
    EXPECT_FALSE(a.paso_plantilla()->completo());
    EXPECT_FALSE(a.boton_siguiente()->isEnabled());
    a.siguiente();
    EXPECT_EQ(a.indice(), 0);
}

// ---------------------------------------------------------------- readings and the forward button

TEST_F(Asistente, NadaAvanzaMientrasSeLeeYUnaLecturaViejaSeRepite) {
    const qint64 plantilla = crear_plantilla(QStringLiteral("Constancia"), std::nullopt, {TipoDoc::CSF});
    const QString pdfs = m_datos.ruta(QStringLiteral("pdfs"));
    QDir().mkpath(pdfs);
    for (int i = 1; i <= 2; ++i)
        escribir_documento(QDir(pdfs).filePath(QStringLiteral("c%1.pdf").arg(i)), TipoDoc::CSF, rfc_prueba(i),
                           QDate::currentDate().addDays(-2), 1);
    AsistenteEnvio a;
    elegir_plantilla(a, plantilla);
    a.siguiente();
    a.siguiente();
    a.paso_destinatarios()->pestanas()->setCurrentIndex(PasoDestinatarios::PESTANA_PEGADO);
    a.paso_destinatarios()->pegado()->setPlainText(lineas_pegadas(1));
    a.siguiente();
    ASSERT_EQ(a.indice(), 3);

    PasoDocumentos* docs = a.paso_documentos();
    docs->agregar_origenes({pdfs});
    docs->procesar();
    // While it reads nothing goes forward, and the footer says why.
    EXPECT_FALSE(a.boton_siguiente()->isEnabled());
    EXPECT_EQ(a.motivo_pie()->text(), QStringLiteral("Espere a que termine la lectura de los documentos."));
    a.siguiente();
    EXPECT_EQ(a.indice(), 3);
    ASSERT_TRUE(esperar_hasta([&] { return docs->completo(); }));
    EXPECT_TRUE(a.boton_siguiente()->isEnabled());
    EXPECT_TRUE(a.motivo_pie()->text().isEmpty());
    // A second reading holds the step too, although an earlier result exists.
    docs->procesar();
    EXPECT_FALSE(a.boton_siguiente()->isEnabled());
    ASSERT_TRUE(esperar_hasta([&] { return docs->completo(); }));

    // A client added in step 3 afterwards: the reading is made again for it,
    // at once, instead of showing it without documents.
    a.atras();
    a.paso_destinatarios()->pegado()->setPlainText(lineas_pegadas(2));
    a.siguiente();
    ASSERT_EQ(a.indice(), 3);
    EXPECT_TRUE(docs->procesando());
    EXPECT_FALSE(a.boton_siguiente()->isEnabled());
    ASSERT_TRUE(esperar_hasta([&] { return docs->completo(); }));
    a.siguiente();
    ASSERT_EQ(a.indice(), 4);
    const auto& filas = a.paso_validacion()->filas();
    ASSERT_EQ(filas.size(), 2u);
    EXPECT_TRUE(filas[1].documentos.at(TipoDoc::CSF).hay_documento());
    EXPECT_TRUE(filas[1].enviable());

    // Step 5: a document being read by hand holds the forward button as well.
    m_dialogos->archivos.enqueue({QDir(pdfs).filePath(QStringLiteral("c1.pdf"))});
    a.paso_validacion()->cargar_manual(0, TipoDoc::CSF);
    EXPECT_FALSE(a.boton_siguiente()->isEnabled());
    EXPECT_EQ(a.motivo_pie()->text(), QStringLiteral("Espere a que termine de leerse el documento cargado a mano."));
    ASSERT_TRUE(esperar_hasta([&] { return !a.paso_validacion()->cargando(); }));
    EXPECT_TRUE(a.boton_siguiente()->isEnabled());
}

// A workbook dragged onto step 3 is read as if chosen with "Elegir
// archivo..."; anything else (a PDF, two files) is refused at the door.
TEST_F(Asistente, UnLibroSoltadoEnElPaso3SeLeeComoSiSeHubieraElegido) {
    const QString csv =
        escribir_archivo(m_datos.ruta(QStringLiteral("clientes de diciembre.csv")),
                         QStringLiteral("RFC,Nombre,Correo\n%1,Uno,uno@ejemplo.mx\n%2,Dos,dos@ejemplo.mx\n")
                             .arg(rfc_prueba(1), rfc_prueba(2))
                             .toUtf8());
    const QString pdf = m_datos.ruta(QStringLiteral("constancia.pdf"));
    escribir_documento(pdf, TipoDoc::CSF, rfc_prueba(1), QDate::currentDate(), 1);
    PasoDestinatarios p;
    const auto arrastre = [](const QStringList& rutas) {
        auto datos = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& r : rutas) urls << QUrl::fromLocalFile(r);
        datos->setUrls(urls);
        return datos;
    };
    const auto entra = [&](QMimeData* datos) {
        QDragEnterEvent evento(QPoint(5, 5), Qt::CopyAction, datos, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&p, &evento);
        return evento.isAccepted();
    };
    const auto de_pdf = arrastre({pdf});
    const auto de_dos = arrastre({csv, csv});
    const auto de_libro = arrastre({csv});
    EXPECT_FALSE(entra(de_pdf.get()));
    EXPECT_FALSE(entra(de_dos.get()));
    ASSERT_TRUE(entra(de_libro.get()));
    QDropEvent soltar(QPointF(5, 5), Qt::CopyAction, de_libro.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&p, &soltar);
    EXPECT_TRUE(soltar.isAccepted());
    EXPECT_EQ(p.pestanas()->currentIndex(), PasoDestinatarios::PESTANA_ARCHIVO);
    ASSERT_TRUE(esperar_hasta([&] { return !p.leyendo(); }));
    EXPECT_EQ(p.archivo()->text(), QStringLiteral("clientes de diciembre.csv — 2 filas"));
    EXPECT_EQ(p.ruta_archivo(), csv);
    ASSERT_EQ(p.destinatarios().size(), 2u);
    EXPECT_EQ(p.destinatarios()[1].correos, QStringList{QStringLiteral("dos@ejemplo.mx")});
    EXPECT_EQ(p.fuente(), FuenteDestinatarios::ARCHIVO);
}

// A repeat whose documents came from the vault takes the vault's folders of
// the new period for its recipients, and reads them before step 5.
TEST_F(Asistente, RepetirDesdeLaBovedaTomaLasCarpetasDelPeriodoYLlegaAlPaso5) {
    const QString raiz = m_datos.ruta(QStringLiteral("boveda"));
    BovedaService(raiz).fijar_ruta(raiz);
    const QDate hoy = QDate::currentDate();
    const QDate este(hoy.year(), hoy.month(), 1);
    const QString descargas = m_datos.ruta(QStringLiteral("descargas"));
    QDir().mkpath(descargas);
    for (int i = 1; i <= 2; ++i) {
        crear_cliente(i, {QStringLiteral("c%1@ejemplo.mx").arg(i)});
        escribir_documento(QDir(descargas).filePath(QStringLiteral("%1.pdf").arg(i)), TipoDoc::CSF, rfc_prueba(i), este,
                           1);
    }
    ASSERT_EQ(BovedaService().importar({descargas}).guardados, 2);
    EleccionEnvio e;
    e.plantilla_id = crear_plantilla(QStringLiteral("Constancia"), std::nullopt, {TipoDoc::CSF});
    e.plantilla_nombre = QStringLiteral("Constancia");
    e.periodo = QStringLiteral("noviembre 2026");
    e.rfcs = {rfc_prueba(1), rfc_prueba(2)};
    e.boveda = true;

    AsistenteEnvio a;
    ASSERT_TRUE(a.repetir(e, QStringLiteral("el envío de noviembre 2026")));
    ASSERT_TRUE(esperar_hasta([&] { return !a.repitiendo(); }));
    ASSERT_EQ(a.indice(), 4) << a.nota()->text().toStdString();
    EXPECT_EQ(a.paso_tipo()->periodo_fecha(), este);
    const QStringList origenes = a.paso_documentos()->origenes();
    ASSERT_EQ(origenes.size(), 2);
    for (const QString& o : origenes)
        EXPECT_TRUE(o.contains(este.toString(QStringLiteral("yyyy-MM")))) << o.toStdString();
    EXPECT_EQ(a.paso_validacion()->enviables().size(), 2u);
    EXPECT_TRUE(a.nota()->text().contains(QStringLiteral("documentos de la bóveda")));

    // What it remembers once confirmed is the vault again, not its folders.
    const EleccionEnvio ahora = a.eleccion_actual();
    EXPECT_TRUE(ahora.boveda);
    EXPECT_TRUE(ahora.carpetas.isEmpty());
    EXPECT_EQ(ahora.rfcs, e.rfcs);
    EXPECT_EQ(ahora.plantilla_id, e.plantilla_id);
    EXPECT_EQ(ahora.periodo, a.paso_tipo()->periodo_texto());
}

TEST_F(Asistente, LaBovedaSigueAlPeriodoElegido) {
    const QString raiz = m_datos.ruta(QStringLiteral("boveda"));
    BovedaService(raiz).fijar_ruta(raiz);
    const QDate hoy = QDate::currentDate();
    const QDate este(hoy.year(), hoy.month(), 1);
    const QDate anterior = este.addMonths(-1);
    const QString descargas = m_datos.ruta(QStringLiteral("descargas"));
    QDir().mkpath(descargas);
    escribir_documento(QDir(descargas).filePath(QStringLiteral("a.pdf")), TipoDoc::CSF, rfc_prueba(1), este, 1);
    escribir_documento(QDir(descargas).filePath(QStringLiteral("b.pdf")), TipoDoc::CSF, rfc_prueba(1),
                       anterior.addDays(4), 1);
    ASSERT_EQ(BovedaService().importar({descargas}).guardados, 2);

    AsistenteEnvio a;
    elegir_plantilla(a, crear_plantilla(QStringLiteral("Constancia"), std::nullopt, {TipoDoc::CSF}));
    a.siguiente();
    a.siguiente();  // this month
    a.paso_destinatarios()->pestanas()->setCurrentIndex(PasoDestinatarios::PESTANA_PEGADO);
    a.paso_destinatarios()->pegado()->setPlainText(lineas_pegadas(1));
    a.siguiente();
    PasoDocumentos* docs = a.paso_documentos();
    docs->usar_boveda();
    ASSERT_EQ(docs->origenes().size(), 1);
    docs->procesar();
    ASSERT_TRUE(esperar_hasta([&] { return docs->completo(); }));
    EXPECT_EQ(docs->resultado()->documentos_de(rfc_prueba(1)).at(TipoDoc::CSF).fecha_emision, este);

    // The batch is for last month after all: the vault folder and the reading follow.
    a.atras();
    a.atras();
    ASSERT_EQ(a.indice(), 1);
    a.paso_tipo()->anio()->setCurrentIndex(a.paso_tipo()->anio()->findData(anterior.year()));
    a.paso_tipo()->mes()->setCurrentIndex(a.paso_tipo()->mes()->findData(anterior.month()));
    a.siguiente();
    a.siguiente();
    ASSERT_EQ(a.indice(), 3);
    ASSERT_EQ(docs->origenes().size(), 1);
    EXPECT_TRUE(docs->origenes()[0].contains(anterior.toString(QStringLiteral("yyyy-MM"))))
        << docs->origenes()[0].toStdString();
    ASSERT_TRUE(esperar_hasta([&] { return docs->completo(); }));
    EXPECT_EQ(docs->resultado()->documentos_de(rfc_prueba(1)).at(TipoDoc::CSF).fecha_emision, anterior.addDays(4));
}

TEST_F(Asistente, LasMarcasDelCatalogoSobrevivenALaBusqueda) {
    for (int i = 1; i <= 4; ++i) crear_cliente(i, {QStringLiteral("c%1@ejemplo.mx").arg(i)});
    PasoDestinatarios p;
    p.recargar_catalogo();
    QTableWidget* t = p.tabla_catalogo();
    ASSERT_EQ(t->rowCount(), 4);
    for (int f = 0; f < 3; ++f) t->item(f, 0)->setCheckState(Qt::Checked);
    ASSERT_EQ(p.destinatarios().size(), 3u);

    p.buscador()->setText(QStringLiteral("Cliente 4"));
    ASSERT_EQ(t->rowCount(), 1);
    t->item(0, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(p.destinatarios().size(), 4u);
    p.buscador()->clear();
    ASSERT_EQ(t->rowCount(), 4);
    EXPECT_EQ(p.destinatarios().size(), 4u);
    for (int f = 0; f < 4; ++f) EXPECT_EQ(t->item(f, 0)->checkState(), Qt::Checked) << f;

    // "Ninguno" under a search clears only what it shows.
    p.buscador()->setText(QStringLiteral("Cliente 2"));
    p.seleccionar_ninguno();
    p.buscador()->clear();
    QStringList rfcs;
    for (const Destinatario& d : p.destinatarios()) rfcs << d.rfc;
    EXPECT_EQ(rfcs, (QStringList{rfc_prueba(1), rfc_prueba(3), rfc_prueba(4)}));
}

TEST_F(Asistente, SinCorreoConfiguradoSeQuedaEnValidacion) {
    AsistenteEnvio a;
    hasta_validacion(a, 2);
    a.siguiente();
    EXPECT_EQ(a.indice(), 4);
    EXPECT_EQ(a.servicio(), nullptr);
    EXPECT_EQ(m_dialogos->ultimo().clase, QStringLiteral("advertir"));
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Falta configurar el correo"));
    EXPECT_EQ(m_dialogos->ultimo().texto, QStringLiteral("Antes de enviar hay que capturar el servidor SMTP y el "
                                                         "remitente en la sección Ajustes."));
}

TEST_F(Asistente, LosCorreosSePreparanFueraDelHiloDeLaInterfaz) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    configurar_smtp(srv.config(ServidorSMTP::Modo::LLANO));
    {
        AsistenteEnvio a;
        hasta_validacion(a, 3);
        a.siguiente();
        // Step 5 stays, held still, until the messages are ready.
        EXPECT_TRUE(a.preparando());
        EXPECT_EQ(a.indice(), 4);
        EXPECT_FALSE(a.boton_siguiente()->isEnabled());
        EXPECT_FALSE(a.boton_atras()->isEnabled());
        EXPECT_FALSE(a.boton_reiniciar()->isEnabled());
        EXPECT_FALSE(a.paso_validacion()->isEnabled());
        EXPECT_FALSE(a.motivo_pie()->text().isEmpty());
        ASSERT_TRUE(esperar_hasta([&] { return !a.preparando(); }));
        EXPECT_EQ(a.indice(), 5);
        EXPECT_EQ(a.paso_preview()->preparados().size(), 3u);
        EXPECT_TRUE(a.paso_validacion()->isEnabled());
    }
    // A subject of a few hundred bytes whose comparison would walk 2^28
    // values: it ends at the work limit, off this thread, and is told.
    const QString bomba =
        QStringLiteral("{%set a=[a,a]%}").repeated(28) + QStringLiteral("{% if a == a %}x{% endif %}");
    AsistenteEnvio a;
    hasta_validacion(a, 2, crear_plantilla(QStringLiteral("Bomba"), std::nullopt, {}, bomba));
    a.siguiente();
    EXPECT_TRUE(a.preparando());
    ASSERT_TRUE(esperar_hasta([&] { return !a.preparando(); }));
    EXPECT_EQ(a.indice(), 4);
    EXPECT_EQ(a.servicio(), nullptr);
    EXPECT_EQ(m_dialogos->ultimo().clase, QStringLiteral("error"));
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("No se pudo preparar el envío"));
    EXPECT_TRUE(a.paso_validacion()->isEnabled());
    EXPECT_TRUE(a.boton_siguiente()->isEnabled());
}

TEST_F(Asistente, ConfirmacionContrasenaYEnvioSinUsuario) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    ConfigSMTP con_usuario = srv.config(ServidorSMTP::Modo::LLANO);
    con_usuario.usuario = QStringLiteral("nadie-guardado@orlesa.mx");
    configurar_smtp(con_usuario);
    AsistenteEnvio a;
    QSignalSpy terminados(&a, &AsistenteEnvio::envio_terminado);
    hasta_envio(a, 2);
    EXPECT_FALSE(a.boton_siguiente()->isVisible());
    QPushButton* iniciar = boton_iniciar(a);
    ASSERT_NE(iniciar, nullptr);

    // No to the confirmation: nothing happens.
    m_dialogos->respuestas.enqueue(false);
    iniciar->click();
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Confirmar envío"));
    EXPECT_EQ(m_dialogos->ultimo().texto, QStringLiteral("Se enviarán 2 correo(s) desde envios@orlesa.mx.\n\nEsta "
                                                         "acción no se puede deshacer. ¿Continuar?"));
    // The buttons say what they do.
    EXPECT_EQ(m_dialogos->ultimo().botones.si, QStringLiteral("Enviar"));
    EXPECT_EQ(m_dialogos->ultimo().botones.no, QStringLiteral("Cancelar"));
    EXPECT_EQ(a.worker(), nullptr);
    EXPECT_TRUE(iniciar->isEnabled());

    // A user without a stored password: warned, nothing sent.
    m_dialogos->respuestas.enqueue(true);
    iniciar->click();
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Falta la contraseña"));
    EXPECT_EQ(m_dialogos->ultimo().texto, QStringLiteral("No hay contraseña guardada para nadie-guardado@orlesa.mx. "
                                                         "Captúrela en Ajustes y pruebe la conexión."));
    EXPECT_EQ(a.worker(), nullptr);
    EXPECT_TRUE(iniciar->isEnabled());
    EXPECT_TRUE(srv.mensajes().empty());

    // The account sign-in chosen but no session stored: the same, with its own words.
    ConfigSMTP con_cuenta = con_usuario;
    con_cuenta.autenticacion = AutenticacionSMTP::OAUTH2;
    con_cuenta.usuario = QStringLiteral("sin-sesion@orlesa.mx");
    configurar_smtp(con_cuenta);
    a.atras();
    a.atras();
    a.siguiente();
    ASSERT_TRUE(esperar_hasta([&] { return !a.preparando(); }));
    a.siguiente();
    ASSERT_EQ(a.indice(), 6);
    m_dialogos->respuestas.enqueue(true);
    iniciar->click();
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Falta iniciar sesión"));
    EXPECT_TRUE(m_dialogos->ultimo().texto.startsWith(
        QStringLiteral("No hay una sesión iniciada con la cuenta sin-sesion@orlesa.mx.")));
    EXPECT_EQ(a.worker(), nullptr);
    EXPECT_TRUE(srv.mensajes().empty());

    // The settings of the batch are those read when step 5 was left: back to
    // step 5 and forward again to pick up a server without login.
    configurar_smtp(srv.config(ServidorSMTP::Modo::LLANO));
    a.atras();
    a.atras();
    a.siguiente();
    ASSERT_TRUE(esperar_hasta([&] { return !a.preparando(); }));
    a.siguiente();
    ASSERT_EQ(a.indice(), 6);
    const int vistos = static_cast<int>(m_dialogos->vistos.size());
    m_dialogos->respuestas.enqueue(true);
    iniciar->click();
    ASSERT_NE(a.worker(), nullptr);
    ASSERT_TRUE(esperar_hasta([&] { return terminados.count() == 1; }));
    EXPECT_EQ(m_dialogos->vistos.size(), vistos + 1);  // the confirmation only
    EXPECT_EQ(a.worker(), nullptr);
    EXPECT_TRUE(a.paso_envio()->completo());
    EXPECT_FALSE(a.boton_atras()->isEnabled());  // its messages are spent
    const auto mensajes = srv.mensajes();
    ASSERT_EQ(mensajes.size(), 2u);
    EXPECT_TRUE(mensajes[0].usuario.isEmpty());
    const auto lote =
        session_lectura([&](Sesion& s) { return EnvioRepo(s).por_id(terminados.at(0).at(0).toLongLong()); });
    ASSERT_TRUE(lote.has_value());
    EXPECT_EQ(lote->exitosos, 2);
    EXPECT_EQ(lote->plantilla_nombre, QStringLiteral("Aviso mensual"));
    EXPECT_EQ(lote->periodo, a.paso_tipo()->periodo_texto());
}

TEST_F(Asistente, CancelarDuranteElLote) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    configurar_smtp(srv.config(ServidorSMTP::Modo::LLANO), 30);
    AsistenteEnvio a;
    QSignalSpy reinicios(&a, &AsistenteEnvio::reinicio_solicitado);
    QSignalSpy terminados(&a, &AsistenteEnvio::envio_terminado);
    hasta_envio(a, 3);
    m_dialogos->respuestas.enqueue(true);
    boton_iniciar(a)->click();
    WorkerEnvio* worker = a.worker();
    ASSERT_NE(worker, nullptr);
    std::optional<ResumenEnvio> resumen;
    int progresos = 0;
    QObject::connect(worker, &WorkerEnvio::progreso, &a, [&] { ++progresos; });
    QObject::connect(worker, &WorkerEnvio::terminado, &a, [&](const ResumenEnvio& r) { resumen = r; });
    ASSERT_TRUE(esperar_hasta([&] { return progresos == 1; }));

    // During the batch: no way back, no starting over.
    EXPECT_TRUE(a.enviando());
    EXPECT_FALSE(a.boton_atras()->isEnabled());
    EXPECT_FALSE(a.boton_reiniciar()->isEnabled());
    a.atras();
    a.reiniciar();
    EXPECT_EQ(a.indice(), 6);
    EXPECT_EQ(reinicios.count(), 0);

    for (QPushButton* b : a.paso_envio()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Cancelar")) b->click();
    EXPECT_EQ(a.paso_envio()->detalle()->text(),
              QStringLiteral("Cancelando: se detendrá después del correo en curso..."));
    ASSERT_TRUE(esperar_hasta([&] { return resumen.has_value(); }, 10000));
    EXPECT_TRUE(resumen->cancelado);
    EXPECT_EQ(resumen->exitosos, 1);
    ASSERT_TRUE(esperar_hasta([&] { return a.worker() == nullptr; }));
    EXPECT_FALSE(a.boton_atras()->isEnabled());
    EXPECT_TRUE(a.boton_reiniciar()->isEnabled());
    // What the cancel left unsent is offered, and only that.
    EXPECT_FALSE(a.paso_envio()->boton_iniciar()->isEnabled());
    EXPECT_FALSE(a.paso_envio()->boton_reenviar()->isHidden());
    ASSERT_EQ(terminados.count(), 1);
    EXPECT_EQ(srv.mensajes().size(), 1u);
}

TEST_F(Asistente, CerrarDuranteElLoteTerminaDentroDelPlazo) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    configurar_smtp(srv.config(ServidorSMTP::Modo::LLANO), 30);
    AsistenteEnvio a;
    EXPECT_TRUE(a.cerrar_seguro());  // nothing running: no question
    EXPECT_TRUE(m_dialogos->vistos.isEmpty());
    hasta_envio(a, 3);
    m_dialogos->respuestas.enqueue(true);
    boton_iniciar(a)->click();
    QPointer<WorkerEnvio> worker = a.worker();
    ASSERT_FALSE(worker.isNull());
    ASSERT_TRUE(esperar_hasta([&] { return srv.mensajes().size() == 1u; }));

    m_dialogos->respuestas.enqueue(false);
    EXPECT_FALSE(a.cerrar_seguro());
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Envío en curso"));
    EXPECT_TRUE(a.enviando());

    m_dialogos->respuestas.enqueue(true);
    QElapsedTimer reloj;
    reloj.start();
    EXPECT_TRUE(a.cerrar_seguro());
    EXPECT_LT(reloj.elapsed(), 5000);  // the 30 s pause was cut short
    ASSERT_FALSE(worker.isNull());
    EXPECT_TRUE(worker->isFinished());
    EXPECT_EQ(srv.mensajes().size(), 1u);
}

// A batch stuck beyond the close guard's wait is neither abandoned nor
// destroyed running: the wizard's end waits for it and the batch is closed
// in the history.
TEST_F(Asistente, UnLoteQueExcedeLaEsperaDelCierreSeCierraEnElHistorial) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    // Just beyond the guard's wait, without retries.
    ConfigSMTP mudo = srv.config(ServidorSMTP::Modo::MUDO, AsistenteEnvio::ESPERA_CIERRE_MS / 1000 + 2);
    mudo.usuario.clear();
    configurar_smtp(mudo, 0, 0);
    auto* a = new AsistenteEnvio;
    hasta_envio(*a, 1);
    m_dialogos->respuestas.enqueue(true);
    boton_iniciar(*a)->click();
    ASSERT_NE(a->worker(), nullptr);
    // The batch is waiting for the server's greeting, which never comes.
    ASSERT_TRUE(esperar_hasta([&] { return !srv.eventos(QStringLiteral("conexion_muda")).empty(); }));
    m_dialogos->respuestas.enqueue(true);
    QElapsedTimer reloj;
    reloj.start();
    EXPECT_TRUE(a->cerrar_seguro());
    EXPECT_GE(reloj.elapsed(), AsistenteEnvio::ESPERA_CIERRE_MS - 100);
    ASSERT_TRUE(a->worker() && a->worker()->isRunning());
    delete a;
    const auto lotes = session_lectura([](Sesion& s) { return EnvioRepo(s).listar_lotes(); });
    ASSERT_EQ(lotes.size(), 1u);
    EXPECT_TRUE(lotes[0].terminado_en.has_value());
    EXPECT_FALSE(lote_en_curso(lotes[0].id));
}

}  // namespace
