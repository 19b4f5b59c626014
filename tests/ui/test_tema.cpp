// Theme: the style sheet gives each object name its look, the traffic-light
// dots and the fallback icon are drawn in the palette, fonts come from files.
#include "app/branding.h"
#include "app/ui/tema.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::ui;

namespace {

QColor paleta(const char* hex) { return QColor(QString::fromLatin1(hex)); }

// Colour of a widget's pixel as painted with the style sheet of its parent.
QColor pixel(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }

}  // namespace

TEST(Tema, LaHojaTieneReglasParaLosNombresQueUsanLasVistas) {
    const QString hoja = tema::hoja_de_estilos(QStringLiteral("Familia Prueba"));
    for (const char* selector :
         {"QPushButton#Primario", "QPushButton#Peligro", "QPushButton#Plano", "#Tarjeta", "#Info", "#Aviso", "#Error",
          "#Éxito", "#Píldora", "#BarraLateral", "#TituloVista", "#SubtituloVista", "#TituloTarjeta"}) {
        const QRegularExpression regla(QRegularExpression::escape(QString::fromLatin1(selector)) +
                                       QStringLiteral("\\s*\\{"));
        EXPECT_TRUE(hoja.contains(regla)) << selector;
    }
    EXPECT_TRUE(hoja.contains(QStringLiteral("\"Familia Prueba\", \"Segoe UI\", Arial, sans-serif")));
    // Every palette token was replaced by its value.
    EXPECT_FALSE(hoja.contains(QLatin1Char('@')));
}

TEST(Tema, LosBotonesYFranjasTomanSuColorDelNombreDeObjeto) {
    QWidget contenedor;
    contenedor.setStyleSheet(tema::hoja_de_estilos(QStringLiteral("Sans Serif")));
    auto* capa = new QVBoxLayout(&contenedor);
    struct Caso {
        const char* nombre;
        bool boton;
        QColor fondo;
        bool desactivado = false;
    };
    const Caso casos[] = {
        {"Primario", true, paleta(branding::VINO)},
        {"Peligro", true, paleta(branding::CORAL)},
        // A disabled action must not look like one that can be pressed.
        {"Primario", true, QColor(0xC9, 0xB2, 0xBE), true},
        {"Peligro", true, QColor(0xED, 0xB1, 0xBA), true},
        {"", true, paleta(branding::SUPERFICIE)},
        {"Tarjeta", false, paleta(branding::SUPERFICIE)},
        {"Info", false, QColor(0xE6, 0xF6, 0xF6)},
        {"Aviso", false, QColor(0xFF, 0xF8, 0xE1)},
        {"Error", false, QColor(0xFD, 0xEC, 0xEE)},
        {"Exito", false, QColor(0xE8, 0xF6, 0xEE)},
    };
    std::vector<QWidget*> widgets;
    for (const Caso& c : casos) {
        QWidget* w = c.boton ? static_cast<QWidget*>(new QPushButton(QStringLiteral("Aceptar")))
                             : static_cast<QWidget*>(new QLabel(QStringLiteral("Texto de prueba")));
        if (!c.boton) static_cast<QLabel*>(w)->setMinimumHeight(40);
        w->setObjectName(QString::fromLatin1(c.nombre));
        w->setEnabled(!c.desactivado);
        capa->addWidget(w);
        widgets.push_back(w);
    }
    contenedor.resize(320, 600);
    contenedor.show();
    for (size_t i = 0; i < widgets.size(); ++i) {
        QWidget* w = widgets[i];
        // Inside the rounded border, left of the text.
        EXPECT_EQ(pixel(w, QPoint(5, w->height() / 2)), casos[i].fondo) << casos[i].nombre;
    }
}

TEST(Tema, PuntoSemaforoDibujaUnDiscoDelColorConBordeMasOscuro) {
    for (Semaforo s : {Semaforo::VERDE, Semaforo::AMBAR, Semaforo::ROJO, Semaforo::GRIS}) {
        const QColor color = paleta(branding::COLOR_SEMAFORO(s));
        const QImage img = tema::punto_semaforo(s).pixmap(12, 12).toImage();
        ASSERT_EQ(img.size(), QSize(12, 12));
        EXPECT_EQ(img.pixelColor(6, 6), color) << texto(s).toStdString();
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
        // The edge mixes the darker outline in: darker than the fill.
        const QColor borde = img.pixelColor(1, 6);
        EXPECT_GT(borde.alpha(), 0);
        EXPECT_LT(borde.lightness(), color.lightness()) << texto(s).toStdString();
    }
    const QImage grande = tema::punto_semaforo(Semaforo::ROJO, 20).pixmap(20, 20).toImage();
    EXPECT_EQ(grande.size(), QSize(20, 20));
    EXPECT_EQ(grande.pixelColor(10, 10), paleta(branding::ROJO));
}

TEST(Tema, IconoSinArchivosEsElCuadroVinoYConArchivoUsaElArchivo) {
    QTemporaryDir iconos;
    const QImage dibujado = tema::icono_app(iconos.path()).pixmap(64, 64).toImage();
    ASSERT_EQ(dibujado.size(), QSize(64, 64));
    EXPECT_EQ(dibujado.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(dibujado.pixelColor(32, 5), paleta(branding::VINO));
    EXPECT_EQ(dibujado.pixelColor(32, 58), paleta(branding::VINO));
    // The monogram puts white in the middle.
    bool hay_blanco = false;
    for (int x = 10; x < 54; ++x) hay_blanco = hay_blanco || dibujado.pixelColor(x, 32) == QColor(Qt::white);
    EXPECT_TRUE(hay_blanco);

    QImage propio(32, 32, QImage::Format_ARGB32);
    propio.fill(QColor(0, 128, 0));
    ASSERT_TRUE(propio.save(QDir(iconos.path()).filePath(QStringLiteral("logo.png"))));
    const QImage leido = tema::icono_app(iconos.path()).pixmap(32, 32).toImage();
    EXPECT_EQ(leido.pixelColor(16, 16), QColor(0, 128, 0));
}

TEST(Tema, LaFamiliaEsLaDelPrimerArchivoQueSeRegistra) {
    QTemporaryDir vacia;
    const QStringList instaladas = QFontDatabase::families();
    const bool alguna_preferida = instaladas.contains(QStringLiteral("Montserrat")) ||
                                  instaladas.contains(QStringLiteral("Segoe UI")) ||
                                  instaladas.contains(QStringLiteral("Arial"));
    if (!alguna_preferida) {
        EXPECT_EQ(tema::cargar_fuentes(vacia.path()), QStringLiteral("Sans Serif"));
    }

    const QString montserrat = QStringLiteral(TESSIVO_SOURCE_DIR "/resources/fuentes/Montserrat-Regular.ttf");
    const QString liberation = QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf");
    // Both ship with the checkout and scripts/install-deps: missing is a fault.
    ASSERT_TRUE(QFile::exists(montserrat)) << montserrat.toStdString();
    ASSERT_TRUE(QFile::exists(liberation)) << liberation.toStdString();
    QTemporaryDir fuentes;
    // A file that is not a font is skipped; the next one names the family, and
    // the one after it is registered all the same.
    QFile roto(fuentes.filePath(QStringLiteral("a_rota.ttf")));
    ASSERT_TRUE(roto.open(QIODevice::WriteOnly));
    roto.write("no es una fuente");
    roto.close();
    ASSERT_TRUE(QFile::copy(liberation, fuentes.filePath(QStringLiteral("b_serif.ttf"))));
    ASSERT_TRUE(QFile::copy(montserrat, fuentes.filePath(QStringLiteral("c_montserrat.ttf"))));
    EXPECT_EQ(tema::cargar_fuentes(fuentes.path()), QStringLiteral("Liberation Serif"));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Montserrat")));
}
