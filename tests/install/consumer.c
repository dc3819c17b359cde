/* A plain C host of the installed library, and the example program the
 * public header points to: one small page in, its records out. */
#include <pagestruct/pagestruct.h>
#include <stdio.h>
#include <string.h>

static int fails = 0;
#define CHECK(c)                                              \
    do {                                                      \
        if (!(c)) {                                           \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #c); \
            ++fails;                                          \
        }                                                     \
    } while (0)

static int run(DocStructParams *p, int32_t width) {
    memset(p, 0, sizeof *p);
    p->records = NULL;
    p->recordCount = 0;
    p->resolution = 300;
    p->pageWidth = width;
    p->pageHeight = 3508;
    return UnderstandDocStruct(p);
}

/* A page of one horizontal text region holding one line of three
 * characters, 40 pixels apart. */
static int analyse_small_page(void) {
    IodRecord page[6];
    DocStructParams p;
    int32_t i, lines = 0, chars = 0;
    memset(page, 0, sizeof page);
    page[0].type = kNodePage;
    page[1].region.type = kNodeRegion;
    page[1].region.regionKind = kRegionHorizontalText;
    page[1].region.rect = (PsRect){100, 100, 220, 140};
    page[2].line.type = kNodeLine;
    for (i = 0; i < 3; ++i) {
        page[3 + i].chr.type = kNodeChar;
        page[3 + i].chr.code = 0x4E00; /* a CJK ideograph */
        page[3 + i].chr.rect = (PsRect){100 + 40 * i, 100, 140 + 40 * i, 140};
        page[3 + i].chr.charData1 = (uint16_t)i; /* comes back unchanged */
    }
    memset(&p, 0, sizeof p);
    p.records = page;
    p.recordCount = 6;
    p.resolution = 300;
    p.pageWidth = 2480;
    p.pageHeight = 3508;
    p.mode = 0;
    if (UnderstandDocStruct(&p) != kDocOk) return 1;
    /* Nesting follows from order and type: count what came back. */
    for (i = 0; i < p.nodeCount; ++i) {
        if (p.nodes[i].type == kNodeLine) ++lines;
        if (p.nodes[i].type == kNodeChar) {
            CHECK(p.nodes[i].chr.charData1 == chars);
            ++chars;
        }
    }
    CHECK(p.nodes[0].type == kNodePage);
    CHECK(lines == 1);
    CHECK(chars == 3);
    return SafeFreeNodes(p.nodes);
}

int main(void) {
    DocStructParams a, b;
    CHECK(analyse_small_page() == 0);
    CHECK(run(&a, 70000) == kDocOk);
    CHECK(a.nodeCount == 1);
    CHECK(a.nodes[0].type == kNodePage);
    CHECK(a.nodes[0].page.pageWidth == 4464);
    CHECK(a.nodes[0].page.pageHeight == 3508);
    CHECK(a.nodes[0].page.resolution == 300);
    CHECK(run(&b, 2480) == kDocOk);
    CHECK(SafeFreeNodes(NULL) == 1);
    /* Released in the reverse order of their making. */
    CHECK(SafeFreeNodes(b.nodes) == 0);
    CHECK(SafeFreeNodes(a.nodes) == 0);
    return fails != 0;
}
