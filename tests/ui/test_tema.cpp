// Theme: the style sheet gives each object name its look, the traffic-light
// dots and the fallback icon are drawn in the palette, fonts come from files.
#include "app/branding.h"
#include "app/ui/tema.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <optional>
#include <vector>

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
          "#Exito", "#Pildora", "#BarraLateral", "#TituloVista", "#SubtituloVista", "#TituloTarjeta"}) {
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
        // White on the brand's coral reads at 4:1 only: the button takes a darker coral.
        {"Peligro", true, tema::relleno_con_texto(paleta(branding::CORAL))},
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
        EXPECT_EQ(pixel(w, QPoint(5, w->height() / 2)).name(), casos[i].fondo.name()) << casos[i].nombre;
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

// Every text colour of the sheet against the background it is drawn on: its
// rule's own, else each light surface; white at an alpha is laid over the
// wine of the sidebar and the cover. Disabled controls are exempt, as WCAG
// exempts inactive ones.
TEST(Tema, CadaTextoDeLaHojaSeLeeSobreSuFondo) {
    const QString hoja = tema::hoja_de_estilos(QStringLiteral("Sans Serif"));
    const QColor vino = paleta(branding::VINO);
    const auto resolver = [&](const QString& valor, const QColor& debajo) -> std::optional<QColor> {
        const QString v = valor.trimmed();
        if (v == QLatin1String("white")) return QColor(Qt::white);
        if (v.startsWith(QLatin1Char('#'))) return QColor(v);
        static const QRegularExpression rgba(QStringLiteral(R"(rgba\((\d+),\s*(\d+),\s*(\d+),\s*(\d+)\))"));
        const auto m = rgba.match(v);
        if (!m.hasMatch()) return std::nullopt;
        const double a = m.captured(4).toDouble() / 255.0;
        const auto mezcla = [&](int c, int d) { return int(std::lround(c * a + d * (1 - a))); };
        return QColor(mezcla(m.captured(1).toInt(), debajo.red()), mezcla(m.captured(2).toInt(), debajo.green()),
                      mezcla(m.captured(3).toInt(), debajo.blue()));
    };
    static const QRegularExpression regla(QStringLiteral(R"(([^{}]+)\{([^{}]*)\})"));
    static const QRegularExpression color(QStringLiteral(R"((?:^|[;\s])color:\s*([^;]+);)"));
    static const QRegularExpression fondo(QStringLiteral(R"((?:^|[;\s])background:\s*([^;]+);)"));
    int revisadas = 0;
    for (auto it = regla.globalMatch(hoja); it.hasNext();) {
        const auto m = it.next();
        const QString selector = m.captured(1).trimmed();
        const QString cuerpo = m.captured(2);
        const auto c = color.match(cuerpo);
        if (!c.hasMatch() || selector.contains(QLatin1String(":disabled"))) continue;
        SCOPED_TRACE(selector.toStdString());
        // The sidebar, the cover and their children sit on the wine colour.
        const bool sobre_vino = selector.contains(QLatin1String("Lateral")) ||
                                selector.contains(QLatin1String("Portada")) ||
                                selector.contains(QLatin1String("Credito"));
        std::vector<QColor> debajo;
        if (sobre_vino) {
            debajo.push_back(vino);
        } else {
            for (const QString& f : tema::fondos_claros()) debajo.emplace_back(f);
        }
        const auto f = fondo.match(cuerpo);
        if (f.hasMatch() && f.captured(1).trimmed() != QLatin1String("transparent")) {
            std::vector<QColor> propios;
            for (const QColor& d : debajo)
                if (const auto r = resolver(f.captured(1), d)) propios.push_back(*r);
            if (!propios.empty()) debajo = propios;
        }
        for (const QColor& d : debajo) {
            const auto texto = resolver(c.captured(1), d);
            ASSERT_TRUE(texto.has_value()) << c.captured(1).toStdString();
            EXPECT_GE(tema::contraste(*texto, d), 4.5)
                << texto->name().toStdString() << " sobre " << d.name().toStdString();
        }
        ++revisadas;
    }
    EXPECT_GT(revisadas, 20);
}

// The colours the screens compute: numbers of the metric cards, traffic-light
// texts in tables, pills on their fills.
TEST(Tema, LosColoresDeTextoCalculadosSeLeenSobreSuFondo) {
    for (const char* tono : {branding::VINO, branding::CORAL, branding::AMBAR, branding::TURQUESA, branding::VERDE,
                             branding::GRIS, branding::TEXTO_SUAVE, branding::AZUL_QUORVEX}) {
        SCOPED_TRACE(tono);
        const QColor texto = tema::color_texto(paleta(tono));
        for (const QString& f : tema::fondos_claros())
            EXPECT_GE(tema::contraste(texto, QColor(f)), 4.5) << f.toStdString();
        // The same hue, only darker (or the colour itself when it already reads).
        EXPECT_LE(texto.lightnessF(), paleta(tono).lightnessF() + 1e-6);
        const QColor relleno = tema::relleno_con_texto(paleta(tono));
        EXPECT_GE(tema::contraste(tema::texto_sobre(relleno), relleno), 4.5) << relleno.name().toStdString();
    }
    // The amber of the palette on white, as the numbers were drawn before.
    EXPECT_LT(tema::contraste(paleta(branding::AMBAR), Qt::white), 2.0);
    EXPECT_EQ(tema::color_texto(paleta(branding::VINO)), paleta(branding::VINO));
}

// A drop-down list shows its arrow and a ticked box its tick, in the states
// that matter; without them they read as a text field and a plain square.
TEST(Tema, ListasYCasillasSeVenComoLoQueSon) {
    QWidget contenedor;
    contenedor.setStyleSheet(tema::hoja_de_estilos(QStringLiteral("Sans Serif")));
    auto* capa = new QVBoxLayout(&contenedor);
    auto* lista = new QComboBox;
    lista->addItems({QStringLiteral("Uno"), QStringLiteral("Dos")});
    auto* inactiva = new QComboBox;
    inactiva->addItem(QStringLiteral("Uno"));
    inactiva->setEnabled(false);
    auto* marcada = new QCheckBox(QStringLiteral("Marcada"));
    marcada->setChecked(true);
    auto* vacia = new QCheckBox(QStringLiteral("Sin marcar"));
    for (QWidget* w : {static_cast<QWidget*>(lista), static_cast<QWidget*>(inactiva), static_cast<QWidget*>(marcada),
                       static_cast<QWidget*>(vacia)})
        capa->addWidget(w);
    contenedor.resize(260, 200);
    contenedor.show();

    // Pixels of `w` inside `zona` darker than `umbral` (0-255 lightness), or
    // lighter when `claros`.
    const auto contar = [](QWidget* w, QRect zona, int umbral, bool claros) {
        const QImage img = w->grab().toImage();
        int n = 0;
        for (int y = zona.top(); y <= zona.bottom(); ++y)
            for (int x = zona.left(); x <= zona.right(); ++x) {
                const int l = img.pixelColor(x, y).lightness();
                if (claros ? l > umbral : l < umbral) ++n;
            }
        return n;
    };
    // The arrow sits in the last 24 pixels; text "Uno" is at the left.
    for (QComboBox* c : {lista, inactiva}) {
        const QRect flecha(c->width() - 24, 4, 20, c->height() - 8);
        EXPECT_GT(contar(c, flecha, 200, false), 6) << c->isEnabled();
    }
    const auto indicador = [](QCheckBox* c) {
        QStyleOptionButton opcion;
        opcion.initFrom(c);
        return c->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opcion, c).adjusted(3, 3, -3, -3);
    };
    // The tick: white strokes inside the wine square; an empty box has no wine.
    EXPECT_GT(contar(marcada, indicador(marcada), 235, true), 4);
    EXPECT_GT(contar(marcada, indicador(marcada), 120, false), 10);
    EXPECT_EQ(contar(vacia, indicador(vacia), 120, false), 0);
}
