/* A plain C host of the installed library. */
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

int main(void) {
    DocStructParams a, b;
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
