// The update check and the installer download against a local HTTPS server
// whose certificate comes from a CA made for the test.
#include "app/config.h"
#include "app/core/actualizaciones.h"
#include "tests/support/servidor_https.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace tessivo;
using tessivo::pruebas::manifiesto;
using tessivo::pruebas::RutaHTTP;
using tessivo::pruebas::ServidorHTTPS;

namespace {

// Tests the update check and the installer download of ServicioActualizaciones against a local
// HTTPS server whose certificate is signed by a CA made for the test. The fixture points each
// service at that server and at a temporary download folder, and buscar puts a manifest body and
// status on /update.json before asking. The checks cover version comparison and file naming, which
// manifests are offered, which authorities and schemes are accepted, timeouts and size caps, and
// how downloads report progress, verify SHA-256 and keep an earlier installer when they fail.
// aleatorio, sha256 and leer supply random payloads, lowercase hex digests and file contents.
QByteArray aleatorio(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return b;
}

// toHex gives lowercase hex, 64 characters for SHA-256.
QString sha256(const QByteArray& datos) {
    return QString::fromLatin1(QCryptographicHash::hash(datos, QCryptographicHash::Sha256).toHex());
}

// A missing or unreadable file gives an empty array, so comparing it with the expected bytes fails
// instead of throwing.
QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Actualizaciones : public ::testing::Test {
protected:
    // Every test in the fixture needs the server. If it did not start, the test stops and shows
    // the server's error.
    void SetUp() override { ASSERT_TRUE(m_srv.iniciado()) << m_srv.error().toStdString(); }

    // Built fresh on each call from the server's destino, which also makes m_dir the download
    // folder when descargar is given none.
    ServicioActualizaciones servicio() const { return ServicioActualizaciones(m_srv.destino(m_dir.path())); }
    // Replaces the route on each call, so one fixture can try many manifests in turn.
    std::optional<InfoActualizacion> buscar(const QByteArray& cuerpo, const QString& version_actual, int estado = 200) {
        m_srv.fijar(QStringLiteral("/update.json"), RutaHTTP::con(cuerpo, estado));
        return servicio().buscar(version_actual);
    }

    ServidorHTTPS m_srv;
    QTemporaryDir m_dir;
};

}  // namespace

// Versions compare by their numeric groups. 1.7.10 beats 1.7.9, a trailing .0 changes nothing, and
// 2.0-beta4 counts as newer than 2.0. An overlong digit run still compares as newer rather than
// failing, and a string with no digits is never newer.
TEST(Versiones, SeComparanPorSusNumerosYSoloLasSegurasVanAUnNombreDeArchivo) {
    struct Caso {
        const char* remota;
        const char* local;
        bool nueva;
    };
    for (const Caso& c :
         {Caso{"1.7.3", "1.7.3", false}, Caso{"1.7.10", "1.7.9", true}, Caso{"1.8", "1.7.3", true},
          Caso{"1.7.3.0", "1.7.3", false}, Caso{"1.7.3", "1.7.3.1", false}, Caso{"2.0-beta4", "2.0", true},
          Caso{"sin números", "0", false}, Caso{"v99999999999999999999999", "1.0", true}})
        EXPECT_EQ(version_mas_nueva(QString::fromUtf8(c.remota), QString::fromUtf8(c.local)), c.nueva)
            << c.remota << " frente a " << c.local;

    // The accepted versions use only ASCII letters, digits, dots, hyphens and underscores. Each
    // refused one is empty or has a slash, a backslash, a space, a newline, a colon or a non-ASCII
    // letter.
    for (const char* buena : {"1.8.0", "2.0-beta_4", "2026.07"})
        EXPECT_TRUE(version_segura(QString::fromUtf8(buena))) << buena;
    for (const char* mala : {"", "../../x", "2.0/../../x", "2.0\\x", "2.0 x", "2.0\nx", "2.0ñ", "2.0:x"})
        EXPECT_FALSE(version_segura(QString::fromUtf8(mala))) << mala;
}

// The extension comes from the URL path, ignoring any query and lower-cased. On Windows, and
// whenever the path has no extension, the installer ends in .exe. The version in the name comes
// from the info, not from the URL.
TEST(Versiones, ElNombreDelInstaladorSigueAlTipoDePaquete) {
    const std::pair<const char*, const char*> casos[] = {
        {"https://h/descargas/Tessivo-2.0.exe", "Tessivo_Setup_2.0.exe"},
#ifdef Q_OS_WIN
        {"https://h/descargas/tessivo_2.0_amd64.deb", "Tessivo_Setup_2.0.exe"},
#else
        {"https://h/descargas/tessivo_2.0_amd64.deb", "Tessivo_Setup_2.0.deb"},
        {"https://h/descargas/Tessivo-2.0-x86_64.AppImage?firma=1", "Tessivo_Setup_2.0.AppImage"},
        {"https://h/descargas/tessivo.DEB", "Tessivo_Setup_2.0.deb"},
#endif
        {"https://h/descargas/instalar", "Tessivo_Setup_2.0.exe"},
    };
    for (const auto& [url, nombre] : casos)
        EXPECT_EQ(nombre_instalador({QStringLiteral("2.0"), QString::fromUtf8(url), {}, {}}), QString::fromUtf8(nombre))
            << url;
}

// Checks the built-in manifest address and that the bundled list of authorities holds at least
// two.
TEST(Versiones, ElManifiestoDeFabricaVaEnLaRaizDelServidorPorHttps) {
    const QUrl url(QString::fromUtf8(ACTUALIZACION_MANIFEST_URL));
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.path(), QStringLiteral("/update.json"));
    // The shipped bundle holds the named roots, and nothing else is trusted.
    EXPECT_GE(autoridades_de_actualizacion().size(), 2);
}

// Each case is one manifest the search must refuse or offer. An offer needs status 200, valid
// UTF-8 with an object at the top, a string version newer than the local one that version_segura
// accepts, and a non-empty HTTPS url.
TEST_F(Actualizaciones, LaBusquedaSoloOfreceUnaVersionMasNuevaConManifiestoCompletoYSeguro) {
    const QString url = m_srv.url(QStringLiteral("/Tessivo-setup.exe"));
    const QByteArray valido = manifiesto(QStringLiteral("1.8"), url);
    struct Caso {
        const char* que;
        QByteArray cuerpo;
        const char* local;
        int estado;
        bool ofrece;
    };
    const Caso casos[] = {
        {"misma versión", manifiesto(QStringLiteral("1.7.3"), url), "1.7.3", 200, false},
        {"1.7.10 sobre 1.7.9", manifiesto(QStringLiteral("1.7.10"), url), "1.7.9", 200, true},
        {"1.8 sobre 1.7.3", valido, "1.7.3", 200, true},
        {"sin url", manifiesto(QStringLiteral("9.0"), QString()), "1.7.3", 200, false},
        {"sin versión", manifiesto(QString(), url), "1.7.3", 200, false},
        {"JSON mal formado", "{\"version\": \"9.0\", \"url\": ", "1.7.3", 200, false},
        {"no es un objeto", "[\"9.0\"]", "1.7.3", 200, false},
        {"versión numérica", "{\"version\": 9.0, \"url\": \"" + url.toUtf8() + "\"}", "1.7.3", 200, false},
        {"HTTP 500", valido, "1.7.3", 500, false},
        {"versión que sale de la carpeta", manifiesto(QStringLiteral("../../x"), url), "0", 200, false},
        {"versión nueva con ruta", manifiesto(QStringLiteral("9.0/../../x"), url), "1.7.3", 200, false},
        {"url http", manifiesto(QStringLiteral("9.0"), m_srv.url_http(QStringLiteral("/x.exe"))), "1.7.3", 200, false},
        {"UTF-8 roto", "{\"version\": \"9.0\xff\", \"url\": \"" + url.toUtf8() + "\"}", "1.7.3", 200, false},
    };
    for (const Caso& c : casos) {
        const auto info = buscar(c.cuerpo, QString::fromUtf8(c.local), c.estado);
        EXPECT_EQ(info.has_value(), c.ofrece) << c.que;
    }

    // An offered update carries version, url and digest unchanged from the manifest.
    const auto info =
        buscar(manifiesto(QStringLiteral("1.7.10"), url, QStringLiteral("ABCDEF")), QStringLiteral("1.7.9"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, QStringLiteral("1.7.10"));
    EXPECT_EQ(info->url, url);
    EXPECT_EQ(info->sha256, QStringLiteral("ABCDEF"));
    EXPECT_EQ(info->publicada_en, QStringLiteral("2026-07-01"));

    // Every request asks past the caches.
    const auto peticiones = m_srv.peticiones();
    ASSERT_FALSE(peticiones.empty());
    // The numeric _t value makes each requested URL different, and the no-cache header asks any
    // intermediary to revalidate.
    for (const QJsonObject& p : peticiones) {
        const QUrl pedida(QStringLiteral("https://x") + p[QStringLiteral("ruta")].toString());
        EXPECT_EQ(pedida.path(), QStringLiteral("/update.json"));
        bool numero = false;
        QUrlQuery(pedida).queryItemValue(QStringLiteral("_t")).toLongLong(&numero);
        EXPECT_TRUE(numero) << p[QStringLiteral("ruta")].toString().toStdString();
        EXPECT_EQ(p[QStringLiteral("cabeceras")].toObject()[QStringLiteral("Cache-Control")].toString(),
                  QStringLiteral("no-cache"));
    }
}

TEST_F(Actualizaciones, SoloSeConfiaEnLasAutoridadesDelPrograma) {
    m_srv.fijar(QStringLiteral("/update.json"),
                RutaHTTP::con(manifiesto(QStringLiteral("9.0"), m_srv.url(QStringLiteral("/x.exe")))));
    // With the test CA in its destino the search succeeds, which shows the server answers before
    // the refusals below.
    ASSERT_TRUE(servicio().buscar(QStringLiteral("1.7.3")));
    // The program's own bundle does not know the test CA, and the system's
    // store is never consulted.
    DestinoActualizaciones propio = m_srv.destino(m_dir.path());
    propio.autoridades = autoridades_de_actualizacion();
    EXPECT_FALSE(ServicioActualizaciones(propio).buscar(QStringLiteral("1.7.3")));
    // An empty authority list does not fall back to the system store: the search still fails.
    propio.autoridades.clear();
    EXPECT_FALSE(ServicioActualizaciones(propio).buscar(QStringLiteral("1.7.3")));
    // Nor is a manifest fetched in the clear or through a redirect to plain HTTP.
    m_srv.fijar(QStringLiteral("/claro"),
                RutaHTTP::con(manifiesto(QStringLiteral("9.0"), m_srv.url(QStringLiteral("/x.exe")))));
    propio = m_srv.destino(m_dir.path());
    // A manifest addressed over plain HTTP is refused, and so is the HTTPS manifest that redirects
    // to it.
    propio.manifiesto = m_srv.url_http(QStringLiteral("/claro"));
    EXPECT_FALSE(ServicioActualizaciones(propio).buscar(QStringLiteral("1.7.3")));
    m_srv.fijar(QStringLiteral("/update.json"), RutaHTTP::redireccion(m_srv.url_http(QStringLiteral("/claro"))));
    EXPECT_FALSE(servicio().buscar(QStringLiteral("1.7.3")));
}

// A server that never answers costs about the request timeout. The check allows 500 ms early and 5
// s late, and the result is the same empty answer as "no update".
TEST_F(Actualizaciones, UnServidorQueNuncaContestaTerminaEnSuTiempoComoSinActualizacion) {
    m_srv.fijar(QStringLiteral("/update.json"), RutaHTTP::muda());
    QElapsedTimer reloj;
    reloj.start();
    EXPECT_FALSE(servicio().buscar(QStringLiteral("1.7.3")));
    EXPECT_GE(reloj.elapsed(), actualizaciones::REQUEST_TIMEOUT_SEGUNDOS * 1000 - 500);
    EXPECT_LT(reloj.elapsed(), actualizaciones::REQUEST_TIMEOUT_SEGUNDOS * 1000 + 5000);
}

// Progress is reported once per 262144-byte block. For 600000 bytes that gives 262144, then
// 524288, then 600000 after the 75712-byte remainder, with total 0 when the server sends no
// Content-Length.
TEST_F(Actualizaciones, LaDescargaEscribePorBloquesYCompruebaElHashSinDistinguirMayusculas) {
    const QByteArray datos = aleatorio(600000);
    // This folder does not exist yet, so the download must create it.
    const QString carpeta = m_dir.filePath(QStringLiteral("sin/crear"));
    struct Caso {
        const char* que;
        bool sin_longitud;
        QString hash;
    };
    for (const Caso& c : {Caso{"hash en mayúsculas", false, sha256(datos).toUpper()},
                          Caso{"sin hash", false, QString()}, Caso{"sin longitud", true, sha256(datos)}}) {
        m_srv.fijar(QStringLiteral("/Tessivo-setup.exe"), RutaHTTP::con(datos).sin_largo(c.sin_longitud));
        std::vector<std::pair<qint64, qint64>> avances;
        const InfoActualizacion info{
            QStringLiteral("2.0.1"), m_srv.url(QStringLiteral("/Tessivo-setup.exe")), c.hash, {}};
        const QString ruta =
            servicio().descargar(info, carpeta, [&](qint64 e, qint64 t) { avances.emplace_back(e, t); });
        // The name comes from nombre_instalador for version 2.0.1 and a URL ending in .exe, placed
        // inside the requested folder.
        EXPECT_EQ(ruta, QDir(carpeta).absoluteFilePath(QStringLiteral("Tessivo_Setup_2.0.1.exe"))) << c.que;
        EXPECT_EQ(leer(ruta), datos) << c.que;
        const qint64 total = c.sin_longitud ? 0 : datos.size();
        const std::vector<std::pair<qint64, qint64>> esperados{{262144, total}, {524288, total}, {600000, total}};
        EXPECT_EQ(avances, esperados) << c.que;
    }
}

// Sixty-four zeros is a well-formed digest that will not match the payload. The download throws
// and leaves no file under the installer's name in the default folder.
TEST_F(Actualizaciones, UnHashDistintoBorraElArchivoYOtraDescargaLoSobrescribe) {
    const QByteArray datos = aleatorio(70000);
    m_srv.fijar(QStringLiteral("/setup.exe"), RutaHTTP::con(datos));
    InfoActualizacion info{
        QStringLiteral("2.0"), m_srv.url(QStringLiteral("/setup.exe")), QString(64, QLatin1Char('0')), {}};
    const QString ruta = m_dir.filePath(QStringLiteral("Tessivo_Setup_2.0.exe"));
    try {
        servicio().descargar(info);
        ADD_FAILURE() << "un hash distinto no fallo";
    } catch (const ErrorActualizacion& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("El instalador descargado no coincide con el hash esperado (SHA-256)."));
    }
    EXPECT_FALSE(QFile::exists(ruta));

    // A longer leftover of an earlier attempt is replaced, not appended to.
    {
        // The 200000-byte leftover is longer than the 70000-byte payload. The result must equal
        // the payload exactly, so the file can be neither appended to nor only overwritten at its
        // start.
        QFile viejo(ruta);
        ASSERT_TRUE(viejo.open(QIODevice::WriteOnly));
        viejo.write(aleatorio(200000));
    }
    info.sha256 = sha256(datos);
    EXPECT_EQ(servicio().descargar(info), QFileInfo(ruta).absoluteFilePath());
    EXPECT_EQ(leer(ruta), datos);
}

TEST_F(Actualizaciones, FallosDeRedYDireccionesInseguras) {
    const QByteArray datos = aleatorio(1000);
    m_srv.fijar(QStringLiteral("/setup.exe"), RutaHTTP::con(datos));
    const QString ruta = m_dir.filePath(QStringLiteral("Tessivo_Setup_3.0.exe"));
    // Returns the error message of a failed download, or an empty string when it succeeds.
    auto fallo = [&](const InfoActualizacion& info) -> QString {
        try {
            servicio().descargar(info);
        } catch (const ErrorActualizacion& e) {
            return e.mensaje();
        }
        return QString();
    };
    auto info = [&](const QString& url, const QString& version = QStringLiteral("3.0")) {
        return InfoActualizacion{version, url, {}, {}};
    };

    // A redirect that stays on HTTPS is followed.
    m_srv.fijar(QStringLiteral("/ultima"), RutaHTTP::redireccion(m_srv.url(QStringLiteral("/setup.exe"))));
    // The redirect stays on HTTPS and is followed, and the file is saved under the name for
    // version 3.0.
    EXPECT_EQ(fallo(info(m_srv.url(QStringLiteral("/ultima")))), QString());
    EXPECT_EQ(leer(ruta), datos);

    // An HTTP error neither writes its page nor touches the earlier download.
    EXPECT_EQ(fallo(info(m_srv.url(QStringLiteral("/no-existe")))),
              QStringLiteral("El servidor respondió con el estado HTTP 404."));
    EXPECT_EQ(leer(ruta), datos);

    // A redirect from HTTPS to plain HTTP is refused, as is an HTTP address given directly.
    m_srv.fijar(QStringLiteral("/a-claro"), RutaHTTP::redireccion(m_srv.url_http(QStringLiteral("/setup.exe"))));
    EXPECT_TRUE(fallo(info(m_srv.url(QStringLiteral("/a-claro")))).contains(QStringLiteral("no es HTTPS")));
    EXPECT_EQ(fallo(info(m_srv.url_http(QStringLiteral("/setup.exe")))),
              QStringLiteral("La dirección del instalador no es HTTPS."));
    // A version that version_segura refuses is rejected before any file is named from it, so
    // nothing appears outside the folder.
    EXPECT_EQ(fallo(info(m_srv.url(QStringLiteral("/setup.exe")), QStringLiteral("../../x"))),
              QStringLiteral("La versión anunciada no es válida para un nombre de archivo."));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("../../x.exe"))));

    // Refused connection: the message is Spanish and names the server.
    const QString cerrado = fallo(info(QStringLiteral("https://127.0.0.1:1/setup.exe")));
    EXPECT_TRUE(cerrado.contains(QStringLiteral("127.0.0.1"))) << cerrado.toStdString();
    EXPECT_TRUE(cerrado.startsWith(QStringLiteral("El servidor"))) << cerrado.toStdString();
}

// A transfer cut halfway leaves the installer saved earlier under the same
// name as it was, and nothing of the new one beside it.
TEST_F(Actualizaciones, UnaDescargaCortadaDejaIntactoElInstaladorAnterior) {
    const QString ruta = m_dir.filePath(QStringLiteral("Tessivo_Setup_4.0.exe"));
    const QByteArray anterior = aleatorio(5000);
    {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(anterior);
    }
    const QByteArray nuevo = aleatorio(700000);
    // The server sends the 700000 bytes in pieces. The abort callback turns true as soon as the
    // progress callback has recorded written bytes, which cuts the transfer mid-way.
    m_srv.fijar(QStringLiteral("/corte.exe"), RutaHTTP::con(nuevo).a_trozos(65536, 100));
    const InfoActualizacion info{QStringLiteral("4.0"), m_srv.url(QStringLiteral("/corte.exe")), sha256(nuevo), {}};
    qint64 escritos = 0;
    EXPECT_THROW(servicio().descargar(
                     info, {}, [&](qint64 e, qint64) { escritos = e; }, [&] { return escritos > 0; }),
                 ErrorActualizacion);
    EXPECT_GT(escritos, 0);  // it was cut after writing, not before
    EXPECT_EQ(leer(ruta), anterior);
    // A wrong digest keeps it as well.
    m_srv.fijar(QStringLiteral("/corte.exe"), RutaHTTP::con(nuevo));
    InfoActualizacion otro = info;
    otro.sha256 = QString(64, QLatin1Char('0'));
    EXPECT_THROW(servicio().descargar(otro), ErrorActualizacion);
    EXPECT_EQ(leer(ruta), anterior);
    // Listing hidden files as well shows that no partial or temporary file survives the failed
    // attempts.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Tessivo_Setup_4.0.exe")});
    // The whole one takes the name.
    EXPECT_EQ(servicio().descargar(info), QFileInfo(ruta).absoluteFilePath());
    EXPECT_EQ(leer(ruta), nuevo);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Tessivo_Setup_4.0.exe")});
}

// A manifest is small: one past the cap is refused, with or without a
// declared length, and is not read to its end.
TEST_F(Actualizaciones, UnManifiestoDemasiadoGrandeSeRechaza) {
    // Builds a valid manifest padded with spaces just after its opening brace to exactly tam
    // bytes. Whitespace keeps the JSON valid, so only the size decides the outcome.
    const auto relleno = [&](qint64 tam) {
        QByteArray m = manifiesto(QStringLiteral("9.9"), m_srv.url(QStringLiteral("/setup.exe")));
        m.insert(m.indexOf('{') + 1, QByteArray(tam - m.size(), ' '));
        return m;
    };
    // At MANIFIESTO_MAX_BYTES the manifest is still accepted. One byte more, or 8 MiB (8 << 20),
    // is refused whether or not the length is declared.
    EXPECT_TRUE(buscar(relleno(actualizaciones::MANIFIESTO_MAX_BYTES), QStringLiteral("1.0")).has_value());
    for (bool sin_largo : {false, true}) {
        m_srv.fijar(QStringLiteral("/update.json"),
                    RutaHTTP::con(relleno(actualizaciones::MANIFIESTO_MAX_BYTES + 1)).sin_largo(sin_largo));
        EXPECT_FALSE(servicio().buscar(QStringLiteral("1.0")).has_value()) << sin_largo;
        m_srv.fijar(QStringLiteral("/update.json"), RutaHTTP::con(relleno(8 << 20)).sin_largo(sin_largo));
        EXPECT_FALSE(servicio().buscar(QStringLiteral("1.0")).has_value()) << sin_largo;
    }
}

TEST_F(Actualizaciones, AbandonarCortaLaDescargaSinEsperarAlServidor) {
    // The server trickles 100000 bytes in 1000-byte pieces. The abort callback turns true after
    // 300 ms, and the call must throw within 3 s, long before the server would finish.
    m_srv.fijar(QStringLiteral("/lento.exe"), RutaHTTP::con(aleatorio(100000)).a_trozos(1000, 200));
    QElapsedTimer reloj;
    reloj.start();
    try {
        servicio().descargar({QStringLiteral("3.0"), m_srv.url(QStringLiteral("/lento.exe")), {}, {}}, {}, {},
                             [&] { return reloj.elapsed() > 300; });
        ADD_FAILURE() << "la descarga abandonada no fallo";
    } catch (const ErrorActualizacion&) {}
    EXPECT_LT(reloj.elapsed(), 3000);
}
