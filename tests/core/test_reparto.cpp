// Free attachments handed out by the RFC or alias in their file names.
#include "app/core/destinatarios.h"
#include "app/core/reparto.h"

#include <gtest/gtest.h>

using namespace tessivo;

namespace {

// RFCs shared by the tests below. TRA's first letters also serve as its alias.
const QString TRA = QStringLiteral("TRA0908214M1");
const QString ORL = QStringLiteral("ORL0505057K2");

// Builds a recipient whose razon social equals its RFC, optionally with an alias. An empty RFC
// makes a recipient that must never receive files.
Destinatario con(const QString& rfc, const QString& alias = {}) {
    Destinatario d;
    d.rfc = rfc;
    d.razon_social = rfc;
    d.alias = alias;
    return d;
}

TEST(Reparto, ReparteCadaArchivoPorRfcOAlias) {
    const std::vector<Destinatario> dest{con(TRA, QStringLiteral("TRA")), con(ORL),
                                         con(QString(), QStringLiteral("NADIE"))};
    const QStringList archivos{
        QStringLiteral("/x/07_TRA_AC_DIOT_N_2026.pdf"),
        QStringLiteral("/x/ISR ORL0505057K2 julio.xlsx"),
        QStringLiteral("/x/ambos TRA0908214M1 orl0505057k2.zip"),
        QStringLiteral("/x/resumen.exe"),
        QStringLiteral("/x/NOTAS.TXT"),
        QStringLiteral("/x/sin extension"),
        QStringLiteral("/x/NADIE.pdf"),  // the recipient without RFC takes no part
    };
    // Each file lands in exactly one outcome: owned by one RFC, ambiguous, discarded for its
    // extension, or without owner.
    const Reparto r = repartir(archivos, dest);
    EXPECT_EQ(r.de(TRA), QStringList{archivos[0]});
    // Lookup by RFC ignores letter case.
    EXPECT_EQ(r.de(QStringLiteral("orl0505057k2")), QStringList{archivos[1]});
    ASSERT_EQ(r.ambiguos.size(), 1u);
    EXPECT_EQ(r.ambiguos[0].first, archivos[2]);
    // The ambiguous file lists every RFC it matched, in the order the recipients were given.
    EXPECT_EQ(r.ambiguos[0].second, (QStringList{TRA, ORL}));
    // The .exe and the name with no extension are discarded. .TXT is accepted whatever its case,
    // so it ends up without owner instead.
    EXPECT_EQ(r.descartados, (QStringList{archivos[3], archivos[5]}));
    EXPECT_EQ(r.sin_dueno, (QStringList{archivos[4], archivos[6]}));
    // Only owned files count, so the ambiguous one is excluded and the total is 2.
    EXPECT_EQ(r.asignados(), 2);
    EXPECT_TRUE(r.de(QStringLiteral("XAXX010101000")).isEmpty());
}

// A key counts only as a whole word of the name: a confidential file whose
// name merely holds the letters of an alias must not reach that client.
TEST(Reparto, RfcYAliasSoloCasanComoPalabraEntera) {
    const std::vector<Destinatario> dest{con(TRA, QStringLiteral("TRA")), con(ORL, QStringLiteral("Peña Cía"))};
    struct Caso {
        const char* archivo;
        QString dueno;  // empty: nobody
    };
    // Matches put the key between separators or at either end of the name, in any letter case.
    // Misses glue it to further letters or digits, as in TRAMITE, TRA2026, 07TRA, EXTRA or XORL….
    const Caso casos[] = {
        {"07_TRA_AC_DIOT_N_2026.pdf", TRA},
        {"TRA.pdf", TRA},
        {"x-TRA.pdf", TRA},
        {"Declaracion tra (julio).pdf", TRA},
        {"pago.TRA.2026.zip", TRA},
        {"TRA-090821-4M1 acuse.pdf", TRA},  // an RFC written with separators is still whole
        {"ORL0505057K2_IVA.xlsx", ORL},
        {"DIOT_PEÑA-CIA.pdf", ORL},  // the alias spans two words
        {"CONTRATO general.pdf", {}},
        {"TRAMITE_x.pdf", {}},
        {"x-TRA2026.pdf", {}},
        {"07TRA_julio.pdf", {}},
        {"EXTRA.pdf", {}},
        {"XORL0505057K2.pdf", {}},
        {"PENACIAS.pdf", {}},
    };
    for (const Caso& c : casos) {
        const QString ruta = QStringLiteral("/descargas/") + QString::fromUtf8(c.archivo);
        const Reparto r = repartir({ruta}, dest);
        if (c.dueno.isEmpty()) {
            EXPECT_EQ(r.sin_dueno, QStringList{ruta}) << c.archivo;
        } else {
            EXPECT_EQ(r.de(c.dueno), QStringList{ruta}) << c.archivo;
            EXPECT_EQ(r.asignados(), 1) << c.archivo;
        }
    }
}

TEST(Reparto, ClavesIgnoranAliasCortosORepetidosYNuncaUsanPrefijos) {
    // A two-letter alias is dropped, while the three-letter TRA counts in the tests above. An
    // alias that normalizes to the RFC itself is dropped as a repeat.
    EXPECT_EQ(claves_de(TRA, QStringLiteral("TR")), QStringList{TRA});
    EXPECT_EQ(claves_de(TRA, QStringLiteral("tra-0908214.m1")), QStringList{TRA});
    // Normalizing uppercases, drops accents and the tilde, and removes spaces and '&': "Peña &
    // Cía" becomes PENACIA and a leading Ñ becomes N.
    EXPECT_EQ(claves_de(QStringLiteral("ÑAB0908214M1"), QStringLiteral("Peña & Cía")),
              (QStringList{QStringLiteral("NAB0908214M1"), QStringLiteral("PENACIA")}));
    EXPECT_EQ(reparto::normalizar_nombre(QStringLiteral("07_TRA_AC_DIOT_N_2026")), QStringLiteral("07TRAACDIOTN2026"));

    // Two RFCs that begin alike: each file goes only to its own full RFC.
    const std::vector<Destinatario> dest{con(QStringLiteral("ABC010101AAA")), con(QStringLiteral("ABC010101BBB"))};
    // ABC010101.pdf is a prefix of both RFCs but equals neither, so it stays without owner.
    // Prefixes never count as keys.
    const Reparto r = repartir({QStringLiteral("ABC010101BBB.pdf"), QStringLiteral("ABC010101.pdf")}, dest);
    EXPECT_EQ(r.de(QStringLiteral("ABC010101BBB")).size(), 1);
    EXPECT_EQ(r.sin_dueno, QStringList{QStringLiteral("ABC010101.pdf")});
}

TEST(Reparto, ResumenNombraSoloLoQueOcurrio) {
    Reparto r;
    r.por_rfc[TRA] = {QStringLiteral("a"), QStringLiteral("b")};
    r.por_rfc[ORL] = {QStringLiteral("c"), QStringLiteral("d")};
    r.por_rfc[QStringLiteral("MOVL820314JT5")] = {QStringLiteral("e")};
    r.ambiguos.emplace_back(QStringLiteral("f"), QStringList{TRA, ORL});
    r.sin_dueno = {QStringLiteral("g"), QStringLiteral("h")};
    // Five files are assigned, 2+2+1, to 3 of the 4 recipients. One file is ambiguous and two have
    // no owner, and each count gets its own sentence.
    EXPECT_EQ(resumen(r, 4),
              QStringLiteral("5 archivo(s) repartidos entre 3 de 4 destinatario(s). 1 coinciden con más de un "
                             "cliente y no se asignaron; agréguelos a mano. 2 no casaron con ningún RFC ni alias."));
    // Categories with nothing in them add no sentence, so only the first sentence remains.
    EXPECT_EQ(resumen(Reparto{}, 2), QStringLiteral("0 archivo(s) repartidos entre 0 de 2 destinatario(s)."));
    Reparto d;
    d.descartados = {QStringLiteral("x.exe")};
    EXPECT_EQ(resumen(d, 1),
              QStringLiteral("0 archivo(s) repartidos entre 0 de 1 destinatario(s). 1 con extensión no admitida."));
}

}  // namespace
