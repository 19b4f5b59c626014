// Shared widgets: the message strip, the fluid label, pills, metrics and the
// screen header.
#include "app/branding.h"
#include "app/ui/tema.h"
#include "app/ui/widgets.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::ui;

namespace {

// A visible window carrying the application's style sheet.
struct Ventana {
    QWidget raiz;
    QVBoxLayout* capa;
    // The layout is built with the root as parent, so it is installed on it; every widget added
    // through it is reparented to the root and deleted with it, which is why the tests create them
    // with bare new.
    Ventana() : capa(new QVBoxLayout(&raiz)) {
        // Set on the root so every child inherits it; the pixel colours checked below depend on
        // this sheet being applied.
        raiz.setStyleSheet(tema::hoja_de_estilos(QStringLiteral("Sans Serif")));
        raiz.resize(420, 300);
    }
};

// Grabs the whole widget and reads one pixel, 4 px in from the left edge at half its height; the
// tests compare that pixel against the background colour they expect for each message type.
QColor fondo(QWidget* w) { return w->grab().toImage().pixelColor(4, w->height() / 2); }

}  // namespace

// Walks one Mensaje strip through its four types, checking when it shows or hides, the object name
// and background colour each type gives, and the round trip between a type and its text.
TEST(Widgets, MensajeSoloSeVeConTextoYCambiaDeColorAlMomento) {
    Ventana v;
    auto* mensaje = new Mensaje;
    v.capa->addWidget(mensaje);
    v.raiz.show();
    // With no text, the strip stays hidden even though its window is now shown, and the default
    // type names it Info.
    EXPECT_FALSE(mensaje->isVisible());
    EXPECT_EQ(mensaje->objectName(), QStringLiteral("Info"));

    mensaje->mostrar(QStringLiteral("Todo listo."));
    EXPECT_TRUE(mensaje->isVisible());
    EXPECT_EQ(fondo(mensaje), QColor(0xE6, 0xF6, 0xF6));

    // Changing the type also renames the object, and the background follows on the very next grab.
    mensaje->mostrar(QStringLiteral("No se pudo guardar."), TipoMensaje::ERROR);
    EXPECT_EQ(mensaje->tipo(), TipoMensaje::ERROR);
    EXPECT_EQ(mensaje->objectName(), QStringLiteral("Error"));
    EXPECT_EQ(fondo(mensaje), QColor(0xFD, 0xEC, 0xEE));

    // Empty text hides the strip whatever type is passed.
    mensaje->mostrar(QString(), TipoMensaje::AVISO);
    EXPECT_FALSE(mensaje->isVisible());
    mensaje->mostrar(QStringLiteral("Otra vez."), TipoMensaje::EXITO);
    // Hiding also clears the text, not only the visibility.
    mensaje->ocultar();
    EXPECT_FALSE(mensaje->isVisible());
    EXPECT_TRUE(mensaje->text().isEmpty());

    for (TipoMensaje t : {TipoMensaje::INFO, TipoMensaje::AVISO, TipoMensaje::ERROR, TipoMensaje::EXITO})
        EXPECT_EQ(tipo_mensaje_desde_texto(ui::texto(t)), t);
    EXPECT_EQ(ui::texto(TipoMensaje::EXITO), QStringLiteral("Exito"));
    // The lookup matches the exact text only, so a lower-case name gives a result that tests
    // false.
    EXPECT_FALSE(tipo_mensaje_desde_texto(u"error"));

    // Built with text inside a shown window, it is visible from the start.
    auto* con_texto = new Mensaje(QStringLiteral("Atención"), TipoMensaje::AVISO);
    v.capa->addWidget(con_texto);
    // Lets the pending layout and show events run so the strip added after show() becomes visible.
    QApplication::processEvents();
    EXPECT_TRUE(con_texto->isVisible());
    EXPECT_EQ(fondo(con_texto), QColor(0xFF, 0xF8, 0xE1));
}

// A strip shows texts from outside (a server's reply, the sign-in's error
// fields) as they are: markup is neither rendered nor followed.
TEST(Widgets, MensajeMuestraTextoLlanoAunqueTraigaMarcas) {
    QWidget ventana;
    auto* mensaje = new Mensaje(QString(), TipoMensaje::INFO, &ventana);
    // The text carries an image tag and a link; the strip must keep it character for character as
    // plain text.
    const QString ajeno = QStringLiteral("550 <img src=\"//127.0.0.1/share/x.png\"><a href=\"http://x.mx\">aquí</a>");
    mensaje->mostrar(ajeno, TipoMensaje::ERROR);
    EXPECT_EQ(mensaje->textFormat(), Qt::PlainText);
    EXPECT_EQ(mensaje->text(), ajeno);
    EXPECT_FALSE(mensaje->openExternalLinks());
    // The constructor path also forces plain text, not only mostrar().
    EXPECT_EQ(Mensaje(QStringLiteral("<b>x</b>")).textFormat(), Qt::PlainText);
}

TEST(Widgets, EtiquetaFluidaCreceAlEstrecharseDentroDeUnScroll) {
    QScrollArea area;
    area.setWidgetResizable(true);
    // Marks the scroll content so its height follows its width; checked right after the widget is
    // placed in the area.
    auto* contenido = ajustar_alto_al_texto(new QWidget);
    auto* capa = new QVBoxLayout(contenido);
    QString largo;
    for (int i = 0; i < 40; ++i) largo += QStringLiteral("palabra%1 ").arg(i);
    auto* etiqueta = new EtiquetaFluida(largo);
    capa->addWidget(etiqueta);
    capa->addStretch(1);
    area.setWidget(contenido);
    EXPECT_TRUE(contenido->sizePolicy().hasHeightForWidth());

    area.resize(700, 400);
    area.show();
    QApplication::processEvents();
    // Forty words cannot fit on one line even at 700 px, so the label's minimum height already
    // exceeds one line.
    const int alto_ancho = etiqueta->minimumHeight();
    const int una_linea = etiqueta->fontMetrics().height();
    EXPECT_GT(alto_ancho, una_linea);

    // At 220 px the same text wraps onto more lines, so the minimum height must grow, and the real
    // height must keep up with it.
    area.resize(220, 400);
    QApplication::processEvents();
    const int alto_estrecho = etiqueta->minimumHeight();
    EXPECT_GT(alto_estrecho, alto_ancho);
    EXPECT_GE(etiqueta->height(), alto_estrecho);

    // A shorter text gives back the height.
    etiqueta->setText(QStringLiteral("corto"));
    // After the layout pass, the one-word text must lower the minimum height again.
    QApplication::processEvents();
    EXPECT_LT(etiqueta->minimumHeight(), alto_estrecho);
}

TEST(Widgets, PildoraDeSemaforoLlevaTextoYColor) {
    for (Semaforo s : {Semaforo::VERDE, Semaforo::AMBAR, Semaforo::ROJO, Semaforo::GRIS}) {
        // Built without a parent, so the unique_ptr owns and deletes each pill.
        std::unique_ptr<Pildora> p(Pildora::de_semaforo(s));
        EXPECT_EQ(p->text(), QString::fromUtf8(branding::TEXTO_SEMAFORO(s)));
        EXPECT_EQ(p->color(), QColor(QString::fromLatin1(branding::COLOR_SEMAFORO(s))));
        EXPECT_EQ(p->objectName(), QStringLiteral("Pildora"));
    }
    Ventana v;
    auto* p = new Pildora(QStringLiteral("Nuevo"));
    v.capa->addWidget(p);
    v.raiz.show();
    // Samples the top centre, 2 px down, where the pill's fill is expected to show the default
    // colour; fijar_color must repaint it.
    EXPECT_EQ(p->grab().toImage().pixelColor(p->width() / 2, 2), QColor(QString::fromLatin1(branding::TURQUESA)));
    p->fijar_color(QColor(QString::fromLatin1(branding::VINO)));
    EXPECT_EQ(p->grab().toImage().pixelColor(p->width() / 2, 2), QColor(QString::fromLatin1(branding::VINO)));
}

TEST(Widgets, EncabezadoTarjetaYMetrica) {
    Ventana v;
    auto* encabezado = new EncabezadoVista(QStringLiteral("Clientes"));
    auto* boton = encabezado->agregar_accion(new QPushButton(QStringLiteral("Nuevo")));
    auto* tarjeta = new Tarjeta(QStringLiteral("Resumen"));
    auto* metrica = tarjeta->agregar(new Metrica(QStringLiteral("Enviados")));
    v.capa->addWidget(encabezado);
    v.capa->addWidget(tarjeta);
    v.raiz.show();

    EXPECT_EQ(encabezado->titulo()->objectName(), QStringLiteral("TituloVista"));
    EXPECT_FALSE(encabezado->subtitulo()->isVisible());
    encabezado->fijar_subtitulo(QStringLiteral("Catálogo de la firma"));
    EXPECT_TRUE(encabezado->subtitulo()->isVisible());
    encabezado->fijar_subtitulo(QString());
    EXPECT_FALSE(encabezado->subtitulo()->isVisible());
    EXPECT_EQ(boton->parentWidget(), encabezado);
    // The action button is reparented into the header and laid out to the right of the title.
    EXPECT_GT(boton->x(), encabezado->titulo()->x());

    ASSERT_NE(tarjeta->titulo(), nullptr);
    EXPECT_EQ(tarjeta->titulo()->objectName(), QStringLiteral("TituloTarjeta"));
    EXPECT_EQ(tarjeta->objectName(), QStringLiteral("Tarjeta"));
    EXPECT_EQ(metrica->valor()->text(), QStringLiteral("0"));
    metrica->fijar(42);
    EXPECT_EQ(metrica->valor()->text(), QStringLiteral("42"));
    metrica->fijar(QStringLiteral("3 de 5"));
    EXPECT_EQ(metrica->valor()->text(), QStringLiteral("3 de 5"));
    // A card built without a title has no title label at all.
    EXPECT_EQ(Tarjeta().titulo(), nullptr);

    auto* linea = separador();
    v.capa->addWidget(linea);
    // The separator is one pixel high.
    EXPECT_EQ(linea->height(), 1);
}
