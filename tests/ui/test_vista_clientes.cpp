// Clients screen against a real database: a workbook written by openpyxl
// loaded through the column dialog (CC and CCO kept as contacts, a bad RFC
// reported and not stored, an existing client left alone), the client
// dialog's checks and saves, deleting, searching in the model, and the
// export read back by openpyxl.
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/dialogo_columnas.h"
#include "app/ui/vista_clientes.h"
#include "app/ui/widgets.h"
#include "tests/support/datos_prueba.h"
#include "tests/support/gui/dialogos_prueba.h"
#include "tests/support/procesos.h"
#include "tests/ui/ayudas_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace tessivo;
using namespace tessivo::pruebas;
using namespace tessivo::ui;

namespace {

// ORL and MOV are well-formed RFCs, 12 and 13 characters long. The tests use them both to seed
// clients and to look clients up through cliente().
const QString ORL = QStringLiteral("ORL0505057K2");
const QString MOV = QStringLiteral("MOVL820314JT5");

// Acts on the modal dialog of type D as soon as it is open; a dialog still
// open afterwards is rejected, so a failed save never blocks the test.
template <class D>
void al_abrirse(std::function<void(D*)> accion) {
    // singleShot(0) defers the action to the next event-loop pass. That pass runs inside the modal
    // dialog's own loop once the following click or call opens it, so al_abrirse must be called
    // before the dialog is opened, never after.
    QTimer::singleShot(0, [accion] {
        // If no modal widget of type D is active when the timer fires, the action is skipped. The
        // values it would have captured then stay empty, and the test's later EXPECTs fail on
        // them.
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!d) return;
        accion(d);
        // An ASSERT inside accion returns only from accion, so this line still runs. A dialog left
        // open after a failed check is rejected, and the test goes on.
        if (d->isVisible()) d->reject();
    });
}

// Looks the client up by RFC inside session_lectura. An empty optional means no stored client has
// that RFC, which the negative checks rely on.
std::optional<Cliente> cliente(const QString& rfc) {
    return session_lectura([&](Sesion& s) { return ClienteRepo(s).por_rfc(rfc); });
}

// "rol:correo" of every contact, in contact order.
QStringList contactos(const Cliente& c) {
    QStringList r;
    for (const Contacto& k : c.contactos)
        r << k.rol + QLatin1Char(':') + k.email + (k.principal ? QStringLiteral("*") : QString());
    return r;
}

// Reads display text row by row from the table's current model. The list follows whatever filter
// and order the view has applied, and an empty cell comes back as an empty string.
QStringList columna(const VistaClientes& v, int c) {
    QStringList r;
    const auto* m = v.tabla()->model();
    for (int i = 0; i < m->rowCount(); ++i) r << m->index(i, c).data().toString();
    return r;
}

// Clears first so rows chosen by an earlier step do not stay selected. Each row whose column 0 RFC
// is listed is then added as a whole-row selection.
void seleccionar(VistaClientes& v, const QStringList& rfcs) {
    v.tabla()->clearSelection();
    const auto* m = v.tabla()->model();
    for (int i = 0; i < m->rowCount(); ++i)
        if (rfcs.contains(m->index(i, 0).data().toString()))
            v.tabla()->selectionModel()->select(m->index(i, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// m_dialogos is filled with files to return (archivos), yes/no answers (respuestas) and choices
// (elecciones). It records each dialog shown (vistos, ultimo) so titles and texts can be checked
// afterwards.
class VistaClientesPrueba : public ConBase {
protected:
    prueba::DialogosInstalados m_dialogos;
};

}  // namespace

TEST_F(VistaClientesPrueba, ImportarLibroConCcYCcoMapeadosYUnaFilaInvalida) {
    // MOV is seeded before the import so the workbook's last row hits a client that already
    // exists, one the import must leave unchanged.
    session_scope([](Sesion& s) {
        ClienteRepo(s).crear(MOV, QStringLiteral("LUIS MORA VEGA"), {QStringLiteral("luis@mora.mx")});
    });
    const QString libro = m_datos.ruta(QStringLiteral("clientes.xlsx"));
    // Data rows, in order. The first has a lower-case hyphenated RFC, a display name around its
    // address and two Cc addresses split by a semicolon. The second has an RFC too short to be
    // valid. The third repeats MOV with a different name and addresses.
    const Resultado escrito = python(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["RFC", "Nombre", "Correo", "Con copia", "Oculta"])
ws.append(["orl-050505-7k2", "ORLESA SA DE CV", "Pagos <Pagos@orlesa.mx>", "conta@orlesa.mx; socio@orlesa.mx", "auditor@orlesa.mx"])
ws.append(["XYZ", "Mal escrito", "mal@ejemplo.mx", None, None])
ws.append(["MOVL820314JT5", "Otro nombre", "otro@ejemplo.mx", "copia@ejemplo.mx", None])
wb.save(sys.argv[1])
)"),
                                     {libro});
    // A nonzero exit code means the workbook was not written; errores is printed with the failure.
    ASSERT_EQ(escrito.codigo, 0) << escrito.errores.toStdString();

    VistaClientes v;
    QStringList selectores, vista_previa;
    QString archivo, primer_error;
    // Registered before boton_importar is clicked, because the dialog blocks inside its own loop
    // until it closes.
    al_abrirse<DialogoImportar>([&](DialogoImportar* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Importar clientes"));
        // "Importar" before a file is read.
        d->botones()->button(QDialogButtonBox::Ok)->click();
        // Captures the refusal given while no file has been read yet.
        primer_error = d->mensaje()->text();
        // The next file request is answered from this queue, so elegir_archivo gets libro.
        m_dialogos->archivos.enqueue({libro});
        d->findChild<QPushButton*>(QStringLiteral("elegir_archivo"))->click();
        // The read finishes in the background, so the labels are only read after ocupado turns
        // false.
        ASSERT_TRUE(esperar_hasta([&] { return !d->ocupado(); }));
        archivo = d->etiqueta_archivo()->text();
        // Records the column each field was matched to automatically, in campos() order. A field
        // whose header matched nothing shows "(ninguna)".
        for (const auto& [campo, etiqueta] : DialogoColumnas::campos()) selectores << d->selector(campo)->currentText();
        for (int c = 0; c < d->vista_previa()->columnCount(); ++c)
            vista_previa << d->vista_previa()->item(0, c)->text();
        // "Oculta" is no usual header: the user says it is the Bcc column.
        d->selector(QStringLiteral("cco"))->setCurrentIndex(5);
        d->botones()->button(QDialogButtonBox::Ok)->click();
        // The second wait covers the import itself, which also runs in the background before the
        // dialog closes.
        ASSERT_TRUE(esperar_hasta([&] { return !d->ocupado(); }));
    });
    v.boton_importar()->click();

    EXPECT_EQ(primer_error, QStringLiteral("Primero elija un archivo."));
    // vistos.first() is the file picker opened by elegir_archivo, the first dialog shown in this
    // test.
    EXPECT_EQ(m_dialogos->vistos.first().titulo, QStringLiteral("Elegir archivo"));
    // The count covers the data rows only: the header is not one of the 3.
    EXPECT_EQ(archivo, QStringLiteral("clientes.xlsx — 3 filas"));
    // Texts follow "n. header" with 1-based column numbers. "Oculta" matches no known header, so
    // cco starts unmapped.
    EXPECT_EQ(selectores, (QStringList{"1. RFC", "2. Nombre", "3. Correo", "4. Con copia", "(ninguna)"}));
    EXPECT_EQ(vista_previa.first(), QStringLiteral("orl-050505-7k2"));

    // Rows are numbered counting the header. The XYZ row, the second data row, is therefore "Fila
    // 3". The MOV row is neither created nor reported, so only 1 client was added.
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Importación terminada con avisos"));
    EXPECT_EQ(m_dialogos->ultimo().texto, QStringLiteral("Se dieron de alta 1 cliente(s).\n\n1 fila(s) no se pudieron "
                                                         "procesar:\n\nFila 3: RFC inválido o vacío ('XYZ')."));
    EXPECT_EQ(v.mensaje()->text(),
              QStringLiteral("Importación terminada con avisos: 1 cliente(s) nuevos; 1 fila(s) no se importaron."));
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::AVISO);

    const auto orl = cliente(ORL);
    ASSERT_TRUE(orl);
    EXPECT_EQ(orl->razon_social, QStringLiteral("ORLESA SA DE CV"));
    // The display name is dropped and the address lower-cased. Each Cc address becomes its own cc
    // contact in cell order, and only the To contact is principal.
    EXPECT_EQ(contactos(*orl), (QStringList{"para:pagos@orlesa.mx*", "cc:conta@orlesa.mx", "cc:socio@orlesa.mx",
                                            "cco:auditor@orlesa.mx"}));
    // The existing client is left exactly as it was; the bad row stored nothing.
    const auto mov = cliente(MOV);
    EXPECT_EQ(mov->razon_social, QStringLiteral("LUIS MORA VEGA"));
    EXPECT_EQ(contactos(*mov), QStringList{QStringLiteral("para:luis@mora.mx*")});
    // Two clients: the seeded MOV plus the new ORL. The invalid row added nothing.
    EXPECT_EQ(session_lectura([](Sesion& s) { return ClienteRepo(s).contar(); }), 2);

    // The table shows both, ordered by name, with Cc then Bcc.
    EXPECT_EQ(columna(v, 0), (QStringList{MOV, ORL}));
    // Column 4 joins the cc and cco addresses with ", ", Cc first. MOV has neither, so its cell is
    // empty.
    EXPECT_EQ(columna(v, 4), (QStringList{QString(), "conta@orlesa.mx, socio@orlesa.mx, auditor@orlesa.mx"}));
    // The subtitle's count follows the rows in the table.
    EXPECT_EQ(
        v.encabezado()->subtitulo()->text(),
        QStringLiteral("2 cliente(s) en el catálogo. El RFC es la llave con la que se emparejan los documentos."));

    // Without the RFC column the dialog refuses and stays open.
    QString sin_rfc;
    // This time the dialog is loaded with cargar directly, skipping the file picker.
    al_abrirse<DialogoImportar>([&](DialogoImportar* d) {
        ASSERT_TRUE(d->cargar(libro));
        ASSERT_TRUE(esperar_hasta([&] { return !d->ocupado(); }));
        // Index 0 is "(ninguna)", so the RFC field is left unmapped. OK is refused and the dialog
        // stays open until al_abrirse rejects it.
        d->selector(QStringLiteral("rfc"))->setCurrentIndex(0);
        d->botones()->button(QDialogButtonBox::Ok)->click();
        sin_rfc = d->mensaje()->text();
    });
    // importar() opens the same dialog as the button does.
    v.importar();
    EXPECT_EQ(sin_rfc, QStringLiteral("Debe indicar cual columna trae el RFC."));
}

// A workbook dropped on the screen opens the loading dialog with it read, as
// if chosen there; anything else is named and nothing opens.
TEST_F(VistaClientesPrueba, SoltarUnLibroLoImportaConSuReporte) {
    // escribir_archivo returns the path it wrote, which is used as the dropped file. The content
    // is a header plus two client rows.
    const QString csv = escribir_archivo(m_datos.ruta(QStringLiteral("clientes.csv")),
                                         "RFC,Nombre,Correo\nORL0505057K2,ORLESA SA DE CV,pagos@orlesa.mx\n"
                                         "MOVL820314JT5,LUIS MORA VEGA,luis@mora.mx\n");
    // A file with a PDF signature, so that something other than a workbook is dropped alongside
    // the CSV.
    const QString pdf = escribir_archivo(m_datos.ruta(QStringLiteral("constancia.pdf")), "%PDF-1.4");
    VistaClientes v;
    // Sized and shown so soltar_en can drop at a real point inside the table.
    v.resize(1000, 700);
    v.show();
    QCoreApplication::processEvents();
    QString archivo;
    // abiertos counts dialog openings for the whole test, so each later case expects it to still
    // be 1.
    int abiertos = 0;
    al_abrirse<DialogoImportar>([&](DialogoImportar* d) {
        ++abiertos;
        ASSERT_TRUE(esperar_hasta([&] { return !d->ocupado(); }));
        archivo = d->etiqueta_archivo()->text();
        d->botones()->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(esperar_hasta([&] { return !d->ocupado(); }));
    });
    // Onto the table, which passes it to the screen.
    ASSERT_TRUE(soltar_en(&v, {csv, pdf}, v.tabla()->mapTo(&v, v.tabla()->rect().center())));
    // Dropping the CSV with the PDF opens one dialog. The PDF is set aside and named in the
    // message, not counted as a second workbook.
    EXPECT_EQ(abiertos, 1);
    EXPECT_EQ(archivo, QStringLiteral("clientes.csv — 2 filas"));
    EXPECT_EQ(v.mensaje()->text(), QStringLiteral("Importación terminada: 2 cliente(s) nuevos. Se dejó fuera lo que "
                                                  "no es un libro de Excel (.xlsx, .xlsm) ni un archivo .csv: "
                                                  "«constancia.pdf»."));
    // The message is an AVISO although both clients were created, because something dropped was
    // left out.
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::AVISO);
    EXPECT_EQ(columna(v, 0), (QStringList{MOV, ORL}));
    // The CSV has no Cc column, so ORL gets only its principal To contact.
    EXPECT_EQ(contactos(*cliente(ORL)), QStringList{QStringLiteral("para:pagos@orlesa.mx*")});

    // Nothing that can be imported, or two workbooks at once: no dialog.
    struct Caso {
        QStringList soltado;
        QString mensaje;
    };
    // The cases are, in order: only a PDF, a workbook path that does not exist, a web address, and
    // two readable CSVs at once.
    const Caso casos[] = {
        {{pdf},
         "No se importó nada. Se dejó fuera lo que no es un libro de Excel (.xlsx, .xlsm) ni un archivo .csv: "
         "«constancia.pdf»."},
        {{m_datos.ruta(QStringLiteral("no_existe.xlsx"))},
         "No se importó nada. Se dejó fuera lo que no es un libro de Excel (.xlsx, .xlsm) ni un archivo .csv: "
         "«no_existe.xlsx»."},
        {{QStringLiteral("https://ejemplo.mx/clientes.xlsx")},
         "No se importó nada. Solo se pueden soltar archivos y carpetas de este equipo, no direcciones de internet."},
        {{csv, csv + QStringLiteral(".csv")}, "Suelte un solo libro a la vez: se soltaron 2."},
    };
    // Writes the second CSV so the last case drops two real files. That case checks the
    // one-workbook rule rather than the missing-file rule.
    escribir_archivo(csv + QStringLiteral(".csv"), "RFC\n");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.soltado.join(' ').toStdString());
        // When no dialog opens, this queued hook still fires during processEvents, finds no modal
        // widget and does nothing, so abiertos stays 1.
        al_abrirse<DialogoImportar>([&](DialogoImportar*) { ++abiertos; });
        ASSERT_TRUE(soltar_en(&v, c.soltado));
        QCoreApplication::processEvents();
        EXPECT_EQ(abiertos, 1);
        EXPECT_EQ(v.mensaje()->text(), c.mensaje);
        EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::AVISO);
    }
    // Still only the two clients from the first drop.
    EXPECT_EQ(session_lectura([](Sesion& s) { return ClienteRepo(s).contar(); }), 2);
}

TEST_F(VistaClientesPrueba, ImportarConCorreosRotosNombraCadaFilaYNoLosGuarda) {
    const QString libro = m_datos.ruta(QStringLiteral("rotos.xlsx"));
    // The first data row's To address lacks a domain ending. The second has a sound To but a Cc
    // with a comma where a dot goes. The third row is sound.
    const Resultado escrito = python(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["RFC", "Nombre", "Correo", "CC"])
ws.append(["ORL0505057K2", "ORLESA SA DE CV", "juan.perez@empresa", None])
ws.append(["MOVL820314JT5", "LUIS MORA VEGA", "luis@mora.mx", "juan.perez@empresa,com"])
ws.append(["TRA0908214M1", "TRANSPORTES RA", "pagos@tra.mx", None])
wb.save(sys.argv[1])
)"),
                                     {libro});
    ASSERT_EQ(escrito.codigo, 0) << escrito.errores.toStdString();

    VistaClientes v;
    al_abrirse<DialogoImportar>([&](DialogoImportar* d) {
        ASSERT_TRUE(d->cargar(libro));
        ASSERT_TRUE(esperar_hasta([&] { return !d->ocupado(); }));
        d->botones()->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(esperar_hasta([&] { return !d->ocupado(); }));
    });
    v.importar();

    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Importación terminada con avisos"));
    // Each failed row names its RFC and the field at fault. A bad Cc alone is enough to leave the
    // whole row out.
    EXPECT_EQ(m_dialogos->ultimo().texto,
              QStringLiteral("Se dieron de alta 1 cliente(s).\n\n2 fila(s) no se pudieron procesar:\n\n"
                             "Fila 2: ORL0505057K2 se dejó fuera porque el correo 'juan.perez@empresa' no es una "
                             "dirección de correo válida (al dominio le falta la terminación, como .com o .mx).\n"
                             "Fila 3: MOVL820314JT5 se dejó fuera porque la copia (CC) 'juan.perez@empresa,com' no es "
                             "una dirección de correo válida (lleva una coma donde va un punto)."));
    EXPECT_EQ(v.mensaje()->text(),
              QStringLiteral("Importación terminada con avisos: 1 cliente(s) nuevos; 2 fila(s) no se importaron."));
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::AVISO);
    // Neither is stored without its address; the sound row is.
    EXPECT_FALSE(cliente(ORL).has_value());
    EXPECT_FALSE(cliente(MOV).has_value());
    EXPECT_EQ(contactos(*cliente(QStringLiteral("TRA0908214M1"))), QStringList{QStringLiteral("para:pagos@tra.mx*")});
    // Column 3 holds the To address, and only the sound row was stored.
    EXPECT_EQ(columna(v, 3), QStringList{QStringLiteral("pagos@tra.mx")});
}

TEST_F(VistaClientesPrueba, LaTablaSeLeeFueraDelHiloDeLaInterfazConLaVentanaOcupada) {
    const QString csv = m_datos.ruta(QStringLiteral("clientes.csv"));
    {
        // The fields are separated by semicolons, and the dialog still reads one data row from the
        // file.
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RFC;Nombre;Correo\nORL0505057K2;ORLESA;pagos@orlesa.mx\n");
    }
    // Created directly and never run modally, so the test can step through the read by hand.
    DialogoImportar d;
    // The first argument of lectura_terminada is true for a successful read and false for a failed
    // one, as checked through first() and last() below.
    QSignalSpy leida(&d, &DialogoColumnas::lectura_terminada);
    ASSERT_TRUE(d.cargar(csv));
    // The read has only been started: its result can arrive only through the
    // event loop, so nothing of it is shown yet and the dialog says it is busy.
    EXPECT_TRUE(d.leyendo());
    EXPECT_EQ(d.tabla(), nullptr);
    EXPECT_EQ(d.mensaje()->text(), QStringLiteral("Leyendo clientes.csv..."));
    EXPECT_FALSE(d.boton_elegir()->isEnabled());
    EXPECT_FALSE(d.botones()->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_TRUE(d.botones()->button(QDialogButtonBox::Cancel)->isEnabled());
    EXPECT_FALSE(d.cargar(csv));  // one read at a time

    // Only the event-loop spin inside esperar_hasta lets the read's result arrive.
    ASSERT_TRUE(esperar_hasta([&] { return !d.ocupado(); }));
    ASSERT_EQ(leida.size(), 1);
    EXPECT_TRUE(leida.first().first().toBool());
    ASSERT_NE(d.tabla(), nullptr);
    EXPECT_EQ(d.etiqueta_archivo()->text(), QStringLiteral("clientes.csv — 1 filas"));
    EXPECT_TRUE(d.boton_elegir()->isEnabled());
    EXPECT_TRUE(d.botones()->button(QDialogButtonBox::Ok)->isEnabled());

    // A file that cannot be read keeps what was shown and says why.
    ASSERT_TRUE(d.cargar(m_datos.ruta(QStringLiteral("no-existe.xlsx"))));
    ASSERT_TRUE(esperar_hasta([&] { return !d.ocupado(); }));
    EXPECT_FALSE(leida.last().first().toBool());
    EXPECT_TRUE(d.mensaje()->text().startsWith(QStringLiteral("No se pudo leer: ")))
        << d.mensaje()->text().toStdString();
    // The label still names the last file that was read successfully.
    EXPECT_EQ(d.etiqueta_archivo()->text(), QStringLiteral("clientes.csv — 1 filas"));

    // The import itself runs in the background too: busy, and not to be closed meanwhile.
    d.show();
    d.botones()->button(QDialogButtonBox::Ok)->click();
    // While the import runs, Cancel is disabled and reject has no effect. Once it finishes, the
    // dialog accepts on its own, so result() is Accepted without another click.
    EXPECT_TRUE(d.ocupado());
    EXPECT_FALSE(d.botones()->button(QDialogButtonBox::Cancel)->isEnabled());
    d.reject();
    EXPECT_TRUE(d.isVisible());
    ASSERT_TRUE(esperar_hasta([&] { return !d.ocupado(); }));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // creados is the number of clients this import added.
    EXPECT_EQ(d.creados(), 1);
    EXPECT_TRUE(cliente(ORL).has_value());

    // Closing while a read goes on does not wait for it.
    {
        // The dialog is destroyed while its read is still running. Leaving the scope without
        // blocking or crashing is the whole check.
        DialogoImportar otro;
        ASSERT_TRUE(otro.cargar(csv));
    }
}

TEST_F(VistaClientesPrueba, DialogoDeClienteValidaGuardaYReemplazaContactos) {
    VistaClientes v;
    // New: the RFC typed in lower case with a hyphen, the same address twice in
    // the To box, a name in angle brackets.
    al_abrirse<DialogoCliente>([&](DialogoCliente* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Nuevo cliente"));
        EXPECT_TRUE(d->activo()->isChecked());
        d->rfc()->setText(QStringLiteral("orl-050505-7k"));  // 11 characters
        d->razon_social()->setText(QStringLiteral("  ORLESA SA DE CV "));
        // guardar validates before saving. The short RFC is refused first, even though the name is
        // also padded with spaces.
        d->guardar();
        EXPECT_EQ(d->mensaje()->text(), QStringLiteral("El RFC no tiene un formato válido (12 caracteres para persona "
                                                       "moral, 13 para persona física)."));
        // With the hyphen removed and the letters upper-cased this is ORL, 12 characters, so the
        // next error shown is the empty name.
        d->rfc()->setText(QStringLiteral("orl-0505057k2"));  // the field holds 13 characters
        d->razon_social()->clear();
        d->guardar();
        EXPECT_EQ(d->mensaje()->text(), QStringLiteral("La razón social es obligatoria."));
        d->razon_social()->setText(QStringLiteral("  ORLESA SA DE CV "));
        d->alias()->setText(QStringLiteral(" Orlesa "));
        // Both lines are the same address apart from case and the display name. They become a
        // single To contact, as the stored contacts show.
        d->para()->setPlainText(QStringLiteral("Pagos <pagos@orlesa.mx>\nPAGOS@orlesa.mx"));
        d->cc()->setPlainText(QStringLiteral("conta@orlesa.mx"));
        // This save succeeds and the dialog closes, so al_abrirse has nothing to reject.
        d->guardar();
    });
    v.boton_nuevo()->click();
    EXPECT_EQ(v.mensaje()->text(), QStringLiteral("Cliente guardado."));
    auto orl = cliente(ORL);
    ASSERT_TRUE(orl);
    // The name and alias are stored trimmed. Notes left empty are stored as no value, not as an
    // empty string.
    EXPECT_EQ(orl->razon_social, QStringLiteral("ORLESA SA DE CV"));
    EXPECT_EQ(orl->alias.value_or(QString()), QStringLiteral("Orlesa"));
    EXPECT_FALSE(orl->notas.has_value());
    EXPECT_EQ(contactos(*orl), (QStringList{"para:pagos@orlesa.mx*", "cc:conta@orlesa.mx"}));

    // Another client with the same RFC is refused with the other's name.
    {
        // A directly built dialog. Its refused save leaves result() at Rejected.
        DialogoCliente d;
        d.rfc()->setText(ORL);
        d.razon_social()->setText(QStringLiteral("Copia"));
        d.guardar();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_EQ(d.mensaje()->text(),
                  QStringLiteral("Ya existe un cliente con el RFC ORL0505057K2: ORLESA SA DE CV."));
    }
    // The refused duplicate added no row.
    EXPECT_EQ(session_lectura([](Sesion& s) { return ClienteRepo(s).contar(); }), 1);

    // Editing without a selection warns; with one, the dialog comes filled and
    // saving replaces every contact: the Cc address moved to To is To only.
    v.editar();
    EXPECT_EQ(v.mensaje()->text(), QStringLiteral("Seleccione un cliente para editarlo."));
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::AVISO);
    // editar opens on the selected row, so ORL must be the selection.
    seleccionar(v, {ORL});
    QStringList lleno;
    al_abrirse<DialogoCliente>([&](DialogoCliente* d) {
        // lleno records what the dialog came filled with: title, RFC, alias, To text and Cc text.
        lleno << d->windowTitle() << d->rfc()->text() << d->alias()->text() << d->para()->toPlainText()
              << d->cc()->toPlainText();
        d->para()->setPlainText(QStringLiteral("conta@orlesa.mx\npagos@orlesa.mx"));
        d->cc()->clear();
        d->cco()->setPlainText(QStringLiteral("Socio <socio@orlesa.mx>"));
        d->notas()->setPlainText(QStringLiteral("Paga tarde"));
        d->activo()->setChecked(false);
        d->guardar();
    });
    v.boton_editar()->click();
    EXPECT_EQ(lleno, (QStringList{"Editar cliente", ORL, "Orlesa", "pagos@orlesa.mx", "conta@orlesa.mx"}));
    EXPECT_EQ(v.mensaje()->text(), QStringLiteral("Cliente actualizado."));
    orl = cliente(ORL);
    EXPECT_EQ(contactos(*orl), (QStringList{"para:conta@orlesa.mx*", "para:pagos@orlesa.mx", "cco:socio@orlesa.mx"}));
    EXPECT_EQ(orl->notas.value_or(QString()), QStringLiteral("Paga tarde"));
    EXPECT_FALSE(orl->activo);
    // Column 5 shows the activo flag, so an inactive client shows "No".
    EXPECT_EQ(columna(v, 5), QStringList{QStringLiteral("No")});
}

TEST_F(VistaClientesPrueba, CorreoQueNoSeLeeNoSeGuardaYSeMarcaLaCaja) {
    VistaClientes v;
    QStringList mensajes, marcas;
    bool seguia_abierto = false;
    // Lists each address box flagged by its "invalido" property as objectName=toolTip, joined by
    // '|'. An empty string means no box is flagged.
    auto marcadas = [](DialogoCliente* d) {
        QStringList r;
        for (QPlainTextEdit* c : {d->para(), d->cc(), d->cco()})
            if (c->property("invalido").toBool()) r << c->objectName() + QLatin1Char('=') + c->toolTip();
        return r.join(QLatin1Char('|'));
    };
    al_abrirse<DialogoCliente>([&](DialogoCliente* d) {
        d->rfc()->setText(ORL);
        d->razon_social()->setText(QStringLiteral("ORLESA SA DE CV"));
        d->para()->setPlainText(QStringLiteral("juan.perez@empresa"));
        // Uses the dialog's own Save button here and guardar below; both paths run the same
        // checks.
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        mensajes << d->mensaje()->text();
        marcas << marcadas(d);
        // To is now valid and the Cc second line is broken. The recorded marks then hold only cc,
        // so para's flag was cleared once its text became valid.
        d->para()->setPlainText(QStringLiteral("Juan <juan.perez@empresa.mx>"));
        d->cc()->setPlainText(QStringLiteral("conta@orlesa.mx\njuan.perez@empresa,com"));
        d->guardar();
        mensajes << d->mensaje()->text();
        marcas << marcadas(d);
        // The dialog is still open after a refused save, so the user can correct the address.
        seguia_abierto = d->isVisible();
        d->para()->setPlainText(QStringLiteral("Juan Pérez"));  // a name without its address
        d->cc()->clear();
        d->guardar();
        // Only the message of this third round is recorded, so marcas holds two entries.
        mensajes << d->mensaje()->text();
    });
    v.boton_nuevo()->click();
    EXPECT_EQ(mensajes, (QStringList{
                            "Para: 'juan.perez@empresa' no es una dirección de correo válida (al dominio le falta la "
                            "terminación, como .com o .mx).",
                            "CC: 'juan.perez@empresa,com' no es una dirección de correo válida (lleva una coma donde "
                            "va un punto).",
                            "Para: 'Juan Pérez' no es una dirección de correo válida (le falta la @).",
                        }));
    EXPECT_EQ(marcas, (QStringList{
                          "para='juan.perez@empresa' no es una dirección de correo válida (al dominio le falta la "
                          "terminación, como .com o .mx).",
                          "cc='juan.perez@empresa,com' no es una dirección de correo válida (lleva una coma donde va "
                          "un punto).",
                      }));
    EXPECT_TRUE(seguia_abierto);
    // No client was stored by any of the three refused saves.
    EXPECT_FALSE(cliente(ORL).has_value());
    EXPECT_NE(v.mensaje()->text(), QStringLiteral("Cliente guardado."));

    // Editing: a broken address leaves the stored contacts as they were.
    session_scope([](Sesion& s) { ClienteRepo(s).crear(ORL, QStringLiteral("ORLESA"), {"pagos@orlesa.mx"}); });
    v.recargar();
    seleccionar(v, {ORL});
    QString corregido;
    al_abrirse<DialogoCliente>([&](DialogoCliente* d) {
        d->para()->setPlainText(QStringLiteral("pagos@orlesa"));
        d->guardar();
        // The failed save flags the To box.
        EXPECT_TRUE(d->para()->property("invalido").toBool());
        d->para()->setPlainText(QStringLiteral("pagos@orlesa.com.mx"));
        d->guardar();
        // Read after the successful save. An empty tooltip shows the flag's text was cleared.
        corregido = d->para()->toolTip();
    });
    v.editar();
    EXPECT_EQ(v.mensaje()->text(), QStringLiteral("Cliente actualizado."));
    EXPECT_TRUE(corregido.isEmpty());
    // The corrected address replaced the stored one, and it is still principal.
    EXPECT_EQ(contactos(*cliente(ORL)), QStringList{QStringLiteral("para:pagos@orlesa.com.mx*")});
}

TEST_F(VistaClientesPrueba, BuscarFiltraEnElModeloYEliminarPregunta) {
    {
        // An empty catalogue says what to do, not just a blank table.
        VistaClientes vacia;
        // The hint is shown only while the catalogue holds no client.
        EXPECT_TRUE(vacia.vacio()->text().startsWith(QStringLiteral("El catálogo está vacío. Pulse «Nuevo cliente»")));
        EXPECT_FALSE(vacia.vacio()->isHidden());
    }
    session_scope([](Sesion& s) {
        ClienteRepo r(s);
        // crear returns the stored client. The alias is then written through actualizar.
        Cliente a = r.crear(ORL, QStringLiteral("ORLESA SA DE CV"), {QStringLiteral("pagos@orlesa.mx")});
        a.alias = QStringLiteral("Despacho Norte");
        r.actualizar(a);
        // MOV is created with no addresses and made inactive. Column 3 shows "sin correo" for it,
        // and solo_activos hides it.
        Cliente b = r.crear(MOV, QStringLiteral("LUIS MORA VEGA"));
        b.activo = false;
        r.actualizar(b);
        r.crear(rfc_prueba(3), QStringLiteral("CLIENTE TRES"), {QStringLiteral("tres@ejemplo.mx")});
    });
    VistaClientes v;
    // Rows are ordered by razón social, not by RFC.
    EXPECT_EQ(columna(v, 0), (QStringList{rfc_prueba(3), MOV, ORL}));
    EXPECT_EQ(columna(v, 3), (QStringList{"tres@ejemplo.mx", "sin correo", "pagos@orlesa.mx"}));

    v.buscar()->setText(QStringLiteral("norte"));  // part of an alias, any letter case
    EXPECT_EQ(columna(v, 0), QStringList{ORL});
    // The subtitle counts the rows left after the search filter.
    EXPECT_TRUE(v.encabezado()->subtitulo()->text().startsWith(QStringLiteral("1 cliente(s) en el catálogo.")));
    EXPECT_TRUE(v.vacio()->isHidden());
    v.buscar()->setText(QStringLiteral("nadie se llama así"));
    EXPECT_EQ(v.vacio()->text(), QStringLiteral("Ningún cliente coincide con la búsqueda."));
    // A search of only spaces counts as no filter: all 3 rows return and the hint is hidden.
    v.buscar()->setText(QStringLiteral("   "));
    EXPECT_TRUE(v.vacio()->isHidden());
    EXPECT_EQ(columna(v, 0).size(), 3);
    // Hides the inactive MOV.
    v.solo_activos()->setChecked(true);
    EXPECT_EQ(columna(v, 0), (QStringList{rfc_prueba(3), ORL}));
    v.solo_activos()->setChecked(false);

    // Without a selection, eliminar only warns.
    v.eliminar();
    EXPECT_EQ(v.mensaje()->text(), QStringLiteral("Seleccione al menos un cliente."));
    seleccionar(v, {ORL, MOV});
    // The confirmation is answered No, so nothing is deleted and all 3 rows remain.
    m_dialogos->respuestas.enqueue(false);
    v.boton_eliminar()->click();
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Eliminar clientes"));
    EXPECT_EQ(m_dialogos->ultimo().texto, QStringLiteral("Se eliminarán 2 cliente(s) y sus contactos.\nEl historial de "
                                                         "envíos se conserva. ¿Continuar?"));
    EXPECT_EQ(columna(v, 0).size(), 3);
    // Yes this time: the two selected clients go, and the table is read again.
    m_dialogos->respuestas.enqueue(true);
    v.boton_eliminar()->click();
    EXPECT_EQ(v.mensaje()->text(), QStringLiteral("2 cliente(s) eliminados."));
    EXPECT_EQ(columna(v, 0), QStringList{rfc_prueba(3)});
    EXPECT_FALSE(cliente(ORL).has_value());
}

TEST_F(VistaClientesPrueba, ExportarSeLeeConOpenpyxl) {
    session_scope([](Sesion& s) {
        ClienteRepo r(s);
        // crear_o_actualizar takes the To, Cc and Bcc lists in that order, so ORL has one contact
        // of each kind.
        r.crear_o_actualizar(ORL, QStringLiteral("ORLESA SA DE CV"), {QStringLiteral("pagos@orlesa.mx")},
                             {QStringLiteral("conta@orlesa.mx")}, {QStringLiteral("socio@orlesa.mx")});
        // MOV has no addresses, is inactive and has notes, which covers the empty cells, "No" and
        // the Notas column.
        Cliente b = r.crear(MOV, QStringLiteral("LUIS MORA VEGA"));
        b.activo = false;
        b.notas = QStringLiteral("Solo en marzo");
        r.actualizar(b);
    });
    VistaClientes v;
    // Cancelled: nothing is written.
    v.boton_exportar()->click();
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Exportar catálogo"));
    EXPECT_FALSE(v.exportando());

    const QString destino = m_datos.ruta(QStringLiteral("catalogo.xlsx"));
    m_dialogos->archivos.enqueue({destino});
    v.exportar();
    // The export runs in the background; exportando turns false when it ends.
    ASSERT_TRUE(esperar_hasta([&] { return !v.exportando(); }));
    EXPECT_EQ(v.mensaje()->text(), QStringLiteral("Catálogo exportado a ") + QDir::toNativeSeparators(destino));
    EXPECT_EQ(v.mensaje()->tipo(), TipoMensaje::EXITO);

    // Prints the sheet names and every cell of the first sheet as JSON. Empty cells come out as
    // null.
    const Resultado r = python(QStringLiteral(R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print(json.dumps({"hojas": wb.sheetnames, "filas": [[c.value for c in fila] for fila in ws.iter_rows()]}))
)"),
                               {destino});
    ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
    const QJsonObject leido = QJsonDocument::fromJson(r.salida.toUtf8()).object();
    EXPECT_EQ(leido[QStringLiteral("hojas")].toArray().toVariantList(), QVariantList{QStringLiteral("Clientes")});
    QStringList filas;
    for (const auto& fila : leido[QStringLiteral("filas")].toArray()) {
        QStringList celdas;
        // Null cells are written as "-", so each empty cell shows in the expected rows.
        for (const auto& c : fila.toArray()) celdas << (c.isNull() ? QStringLiteral("-") : c.toString());
        filas << celdas.join(QLatin1Char('|'));
    }
    // One sheet named Clientes with a fixed header. Cc and Bcc have separate columns, and activo
    // is written "Sí" or "No".
    EXPECT_EQ(filas,
              (QStringList{"RFC|Razón social|Alias|Email|CC|CCO|Activo|Notas",
                           "MOVL820314JT5|LUIS MORA VEGA|-|-|-|-|No|Solo en marzo",
                           "ORL0505057K2|ORLESA SA DE CV|-|pagos@orlesa.mx|conta@orlesa.mx|socio@orlesa.mx|Sí|-"}));

    // Loading the exported file back registers nothing.
    al_abrirse<DialogoImportar>([&](DialogoImportar* d) {
        // Re-imports the exported workbook through the same dialog.
        ASSERT_TRUE(d->cargar(destino));
        ASSERT_TRUE(esperar_hasta([&] { return !d->ocupado(); }));
        d->botones()->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(esperar_hasta([&] { return !d->ocupado(); }));
    });
    v.importar();
    // Both RFCs already exist, so the import reports 0 new clients.
    EXPECT_EQ(v.mensaje()->text(), QStringLiteral("Importación terminada: 0 cliente(s) nuevos."));
}
