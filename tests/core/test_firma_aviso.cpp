// Signature image and confidentiality notice: their settings in a real
// tessivo.db, the image file in the data folder, HTML blocks and seeding.
#include "app/config.h"
#include "app/core/aviso.h"
#include "app/core/firma.h"
#include "app/data/repos.h"
#include "tests/support/datos_prueba.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Stores one raw setting through ConfigRepo inside session_scope, so a test can plant a value
// exactly as written, malformed ones included.
void fijar(const QString& clave, const QString& valor) {
    session_scope([&](Sesion& s) { ConfigRepo(s).fijar(clave, valor); });
}

// Returns "<ausente>" when the key has no row, which keeps a missing key apart from one stored as
// an empty string.
QString leer(const QString& clave) {
    return session_lectura([&](Sesion& s) { return ConfigRepo(s).obtener(clave, "<ausente>"); });
}

// Creates missing parent folders first, so paths under new subfolders work, and returns the path
// so the call can be used inline.
QString crear_archivo(const QString& ruta, const QByteArray& datos = "imagen") {
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    QFile f(ruta);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(datos);
    return ruta;
}

}  // namespace

class FirmaAviso : public ConBase {};

TEST_F(FirmaAviso, SeedingInstallsOnceAndNeverBringsBackWhatTheUserSwitchedOff) {
    const FirmaService firmas;
    const AvisoService avisos;
    ASSERT_TRUE(QFileInfo::exists(resources_dir() + "/firma/pie_de_pagina.jpg")) << resources_dir().toStdString();

    // A first start installs both: the signature is active, with the bundled image's name and a
    // path in firma_dir; the notice has the factory title and text; and each seeded flag is set to
    // "1".
    EXPECT_TRUE(firmas.sembrar_si_hace_falta());
    EXPECT_TRUE(avisos.sembrar_si_hace_falta());
    Firma f = firmas.cargar();
    EXPECT_TRUE(f.activa);
    EXPECT_TRUE(f.disponible());
    EXPECT_EQ(f.nombre(), "pie_de_pagina.jpg");
    EXPECT_EQ(QFileInfo(*f.ruta).absolutePath(), QFileInfo(firma_dir()).absoluteFilePath());
    Aviso a = avisos.cargar();
    EXPECT_TRUE(a.activo);
    EXPECT_EQ(a.titulo, aviso::TITULO_DEFECTO);
    EXPECT_EQ(a.texto, aviso::TEXTO_DEFECTO);
    EXPECT_EQ(leer("firma.sembrada"), "1");
    EXPECT_EQ(leer("aviso.sembrado"), "1");

    // A second start changes nothing.
    const auto antes = session_lectura([](Sesion& s) { return ConfigRepo(s).todos(); });
    EXPECT_FALSE(firmas.sembrar_si_hace_falta());
    EXPECT_FALSE(avisos.sembrar_si_hace_falta());
    EXPECT_EQ(session_lectura([](Sesion& s) { return ConfigRepo(s).todos(); }), antes);

    // Switched off, emptied: they stay so after the next start.
    firmas.quitar();
    avisos.guardar("", "", false);
    // The seeded flag, not the current state, is what stops seeding: a signature switched off and
    // an emptied notice are not reinstalled.
    EXPECT_FALSE(firmas.sembrar_si_hace_falta());
    EXPECT_FALSE(avisos.sembrar_si_hace_falta());
    f = firmas.cargar();
    EXPECT_FALSE(f.activa);
    EXPECT_EQ(f.nombre(), "pie_de_pagina.jpg");  // kept, to switch it on again
    EXPECT_TRUE(html_para_correo(f).isEmpty());
    a = avisos.cargar();
    EXPECT_FALSE(a.disponible());
    EXPECT_TRUE(html(a).isEmpty());
}

TEST_F(FirmaAviso, StoredSignatureSettingsAreReadLeniently) {
    const FirmaService firmas;
    struct Caso {
        const char* ancho;
        int esperado;
    };
    // ancho_max is clamped and defaulted on read: "50" gives the floor 120, "5000" the ceiling
    // 1200, "abc" and "" fall back to 590, and " 300 " is trimmed to 300.
    for (const Caso& c : {Caso{"50", 120}, Caso{"5000", 1200}, Caso{"abc", 590}, Caso{"", 590}, Caso{" 300 ", 300}}) {
        fijar("firma.ancho_max", c.ancho);
        EXPECT_EQ(firmas.cargar().ancho_max, c.esperado) << c.ancho;
    }
    // fijar_ancho returns the clamped value (20 becomes 120) while the setting keeps the raw "20",
    // so clamping happens only when reading.
    EXPECT_EQ(firmas.fijar_ancho(20).ancho_max, 120);
    EXPECT_EQ(leer("firma.ancho_max"), "20");  // stored as given

    // The literal "true" is not taken as on; activar(true) is what switches it on.
    fijar("firma.activa", "true");
    EXPECT_FALSE(firmas.cargar().activa);
    EXPECT_TRUE(firmas.activar(true).activa);
    EXPECT_FALSE(firmas.cargar().ruta.has_value());

    // An absolute path is taken as it is.
    const QString absoluta = crear_archivo(m_datos.ruta("otra/sello.png"));
    // A stored absolute path is returned unchanged rather than placed under firma_dir, and because
    // the file exists the signature counts as available.
    fijar("firma.archivo", absoluta);
    EXPECT_EQ(*firmas.cargar().ruta, absoluta);
    EXPECT_TRUE(firmas.cargar().disponible());
}

TEST_F(FirmaAviso, InstallingAnImageChecksItAndCopiesItWithItsTimestamps) {
    const FirmaService firmas;
    const QString origen = crear_archivo(m_datos.ruta("elegidas/logo.PNG"), "png-bytes");
    // Backdating the source lets the test tell a copy that keeps the modification time from one
    // stamped with the time of copying.
    const QDateTime viejo(QDate(2024, 3, 5), QTime(10, 20, 30));
    {
        QFile f(origen);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(viejo, QFileDevice::FileModificationTime));
    }
    firmas.quitar();
    Firma f = firmas.establecer(origen);
    EXPECT_TRUE(f.activa);
    EXPECT_TRUE(f.disponible());
    EXPECT_EQ(f.nombre(), "logo.PNG");
    // Only the file name is stored, with its extension's case kept; the copy it refers to lives in
    // firma_dir.
    EXPECT_EQ(leer("firma.archivo"), "logo.PNG");
    QFile copia(QDir(firma_dir()).filePath("logo.PNG"));
    ASSERT_TRUE(copia.open(QIODevice::ReadOnly));
    EXPECT_EQ(copia.readAll(), "png-bytes");
    EXPECT_EQ(QFileInfo(copia.fileName()).lastModified(), viejo);
    copia.close();

    // Replacing it with a newer file of the same name, and installing the copy itself.
    crear_archivo(origen, "nuevo");
    // The source now holds "nuevo" (5 bytes) and overwrites the copy; installing the copy itself
    // then leaves it intact at the same 5 bytes.
    firmas.establecer(origen);
    EXPECT_EQ(QFileInfo(copia.fileName()).size(), 5);
    EXPECT_EQ(firmas.establecer(copia.fileName()).nombre(), "logo.PNG");
    EXPECT_EQ(QFileInfo(copia.fileName()).size(), 5);

    struct Rechazo {
        QString ruta;
        QString mensaje;
    };
    const QString faltante = m_datos.ruta("no/existe.png");
    // Uppercase ".PNG" was accepted above, but ".bmp" is refused. A name without a dot and one
    // ending in a dot are both reported as having no extension, and a missing file is refused with
    // its path.
    const Rechazo rechazos[] = {
        {crear_archivo(m_datos.ruta("logo.bmp")),
         "La firma debe ser una imagen PNG, JPG, JPEG, GIF. El archivo elegido es .bmp."},
        {crear_archivo(m_datos.ruta("logo")),
         "La firma debe ser una imagen PNG, JPG, JPEG, GIF. El archivo elegido es sin extensión."},
        {crear_archivo(m_datos.ruta("logo.")),
         "La firma debe ser una imagen PNG, JPG, JPEG, GIF. El archivo elegido es sin extensión."},
        {faltante, "No existe el archivo " + faltante},
    };
    // Each path must throw ErrorFirma with its exact message; returning normally means it was
    // accepted, which is recorded as a failure.
    for (const auto& r : rechazos) {
        try {
            firmas.establecer(r.ruta);
            ADD_FAILURE() << "aceptado: " << r.ruta.toStdString();
        } catch (const ErrorFirma& e) {
            EXPECT_EQ(e.mensaje(), r.mensaje);
        }
    }
    EXPECT_EQ(leer("firma.archivo"), "logo.PNG");  // nothing stored by a refusal

    // A file that disappears makes the signature unavailable, not an error.
    ASSERT_TRUE(QFile::remove(copia.fileName()));
    f = firmas.cargar();
    EXPECT_TRUE(f.activa);
    EXPECT_FALSE(f.disponible());
    EXPECT_TRUE(html_para_correo(f).isEmpty());
    EXPECT_TRUE(html_para_vista_previa(f).isEmpty());
}

TEST(FirmaHtml, BlocksAndFileUri) {
    QTemporaryDir dir;
    const QString ruta = dir.filePath("mi firma, ñ#1.png");
    crear_archivo(ruta);
    Firma f;
    f.ruta = ruta;
    f.ancho_max = 480;
    // The mail block points at a cid: reference rather than the file, with its width taken from
    // ancho_max (480) and styles that let the image shrink to its container.
    EXPECT_EQ(html_para_correo(f),
              "<div style=\"margin-top:22px;\"><img src=\"cid:firma.corporativa\" width=\"480\" "
              "style=\"display:block;max-width:100%;height:auto;border:0;\" alt=\"Datos de contacto\"></div>");
    const QString uri = uri_de_archivo(QFileInfo(ruta).absoluteFilePath());
    // Space, comma, ñ (as its two UTF-8 bytes) and # are percent-encoded so the name cannot break
    // the URL, and QUrl turns the URI back into the same local path.
    EXPECT_TRUE(uri.endsWith("/mi%20firma%2C%20%C3%B1%231.png")) << uri.toStdString();
    EXPECT_TRUE(uri.startsWith("file:///"));
    EXPECT_EQ(QUrl(uri).toLocalFile(), QFileInfo(ruta).absoluteFilePath());
    EXPECT_TRUE(html_para_vista_previa(f).contains("src=\"" + uri + "\" width=\"480\""));
    EXPECT_EQ(uri_de_archivo("C:/Users/Ana Ruiz/firma.png"), "file:///C:/Users/Ana%20Ruiz/firma.png");
    f.activa = false;
    EXPECT_TRUE(html_para_correo(f).isEmpty());
}

TEST(AvisoTexto, ParagraphsFactoryTextAndHtml) {
    struct Caso {
        const char* texto;
        QStringList parrafos;
    };
    // parrafos splits only on a truly empty line. A line holding a space just joins its
    // neighbours, so "Uno\n \nDos" is one paragraph. CRLF counts as a line break, runs of
    // whitespace collapse to one space, and extra blank lines or empty text add no paragraphs.
    const Caso casos[] = {
        {"Uno\n\nDos", {"Uno", "Dos"}},
        {"Uno\n \nDos", {"Uno Dos"}},
        {"A\r\n\r\nB", {"A", "B"}},
        {"  una   línea\n  partida \n\n\n\n  ", {"una línea partida"}},
        // No-break, em and thin spaces pasted from a word processor collapse too.
        {"Uno\u00a0\u00a0dos\u2003tres\u2009 \n\ncuatro\u00a0", {"Uno dos tres", "cuatro"}},
        {"", {}},
    };
    for (const auto& c : casos) {
        Aviso a;
        a.texto = c.texto;
        EXPECT_EQ(a.parrafos(), c.parrafos) << c.texto;
    }

    Aviso fabrica;
    EXPECT_TRUE(fabrica.es_el_de_fabrica());
    EXPECT_EQ(fabrica.parrafos().size(), 2);
    // The factory comparison ignores layout: rewrapping the text, padding the title and swapping
    // in no-break spaces still match, while added words do not.
    fabrica.texto.replace(" ", "\n  ");
    fabrica.titulo = "  " + fabrica.titulo + " ";
    EXPECT_TRUE(fabrica.es_el_de_fabrica());
    fabrica.texto.replace("\n  ", QStringLiteral("\u00a0"));
    EXPECT_TRUE(fabrica.es_el_de_fabrica());
    fabrica.texto += " Editado.";
    EXPECT_FALSE(fabrica.es_el_de_fabrica());

    Aviso a;
    a.titulo = " <b> ";
    a.texto = "Uno & \"dos\"\n\nTres > 2";
    const QString base =
        "font-family:'Montserrat', 'Segoe UI', Arial, Helvetica, "
        "sans-serif;font-size:10.5px;line-height:1.5;color:#6B7280;";
    // Title and text are trimmed and escaped for <, > and &, while double quotes are left as they
    // are. The title becomes a bold paragraph, and each text paragraph gets its own <p> with the
    // shared base style.
    EXPECT_EQ(html(a),
              "<div style=\"margin-top:16px;padding-top:10px;border-top:1px solid #DDE1E6;\">"
              "<p style=\"" +
                  base +
                  "margin:0 0 5px 0;font-weight:700;letter-spacing:0.3px;\">&lt;b&gt;</p>"
                  "<p style=\"" +
                  base +
                  "margin:0 0 6px 0;\">Uno &amp; \"dos\"</p>"
                  "<p style=\"" +
                  base + "margin:0 0 6px 0;\">Tres &gt; 2</p></div>");
    a.titulo = "   ";
    EXPECT_FALSE(html(a).contains("font-weight:700"));
    a.texto = " ";
    EXPECT_FALSE(a.disponible());
    EXPECT_TRUE(html(a).isEmpty());
}

TEST_F(FirmaAviso, NoticeSettingsAreStoredTrimmedAndRestoredWithoutTouchingTheSwitch) {
    const AvisoService avisos;
    Aviso a = avisos.cargar();  // nothing stored yet: the defaults
    EXPECT_TRUE(a.activo);
    EXPECT_TRUE(a.es_el_de_fabrica());

    a = avisos.guardar("  Mi título ", "\n Texto propio \n", false);
    EXPECT_EQ(leer("aviso.titulo"), "Mi título");
    EXPECT_EQ(leer("aviso.texto"), "Texto propio");
    EXPECT_EQ(leer("aviso.activo"), "0");
    EXPECT_FALSE(a.es_el_de_fabrica());

    // restaurar brings back the factory title and text but leaves the switch as stored, still off.
    a = avisos.restaurar();
    EXPECT_FALSE(a.activo);
    EXPECT_TRUE(a.es_el_de_fabrica());
    EXPECT_TRUE(avisos.activar(true).activo);
    fijar("aviso.activo", "si");
    EXPECT_FALSE(avisos.cargar().activo);
}
