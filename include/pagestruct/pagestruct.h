/*
 * pagestruct.h - page structure recovery for OCR of Asian scripts
 *
 * The host recogniser calls UnderstandDocStruct() once per recognised page
 * with a flat stream of 32-byte input records (page, regions, cells, lines,
 * characters with codes and boxes). The library straightens a skewed page,
 * groups lines into blocks, separates headers and footers, finds titles,
 * columns, column sets and articles, cuts paragraphs, fixes the reading
 * order, groups characters into words, and hands back a flat array of
 * 32-byte output records in document order.
 *
 * The library keeps no state between calls, starts no threads, reads and
 * writes no files and needs no initialisation. Calls on different parameter
 * blocks may run concurrently on different threads without any locking; a
 * parameter block and its record array must not change while a call uses
 * them.
 *
 * All records are little-endian with fixed byte offsets; every size and
 * offset below is checked by a static assertion.
 *
 * A complete C host, built against the installed header and library by
 * the test suite, is tests/install/consumer.c: it fills a parameter
 * block with a small page, calls UnderstandDocStruct, walks the output
 * records and releases them with SafeFreeNodes.
 */
#ifndef PAGESTRUCT_PAGESTRUCT_H
#define PAGESTRUCT_PAGESTRUCT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PAGESTRUCT_BUILDING) && defined(__GNUC__)
#define PAGESTRUCT_API __attribute__((visibility("default")))
#else
#define PAGESTRUCT_API
#endif

/*=====================================================================
 * Result codes (values never change)
 *
 * Hosts compare these as numbers, so each keeps its value for good; 1
 * and 4 were never assigned and are never returned, and a host needs no
 * case for them.
 *===================================================================*/
enum {
    kDocOk = 0,            /* success; nodes and nodeCount written        */
    kDocFailed = 2,        /* memory ran out, a tree reached its node
                              limit, or the parameter block is unusable
                              (null block, null records with a positive
                              count, negative count)                      */
    kDocBadRecordKind = 3, /* an input record's type is above 6, or a
                              Region record's regionKind is above 3        */
    kDocBadNesting = 5     /* a record stands where its type is not
                              allowed: a Cell outside a table region, a
                              Line in a picture region, a Line in a table
                              region before its first Cell                */
};

/*=====================================================================
 * Option bits of DocStructParams.mode (bits 2..15 are ignored)
 *===================================================================*/
enum {
    /* Take the input's regions and lines over as they are, in input
       order, instead of regrouping lines into blocks by geometry. */
    kModeKeepInputRegions = 0x0001,
    /* Group characters into words by the wide rule (Hangul, CJK,
       alphanumerics, opening marks) instead of runs of alphanumerics. */
    kModeWordRule = 0x0002
};

/*=====================================================================
 * Record types (first 16 bits of every input and output record)
 *===================================================================*/
enum {
    kNodePage = 0,   /* always exactly one, always record 0 of the output */
    kNodeZone = 1,   /* output only; ignored in the input                 */
    kNodeRegion = 2,
    kNodeCell = 3,
    kNodePara = 4,   /* output only; ignored in the input                 */
    kNodeLine = 5,
    kNodeChar = 6,
    kNodeWord = 7    /* output only; a type of 7 or above in the input is
                        rejected with kDocBadRecordKind                   */
};

/* Zone.zoneKind */
enum {
    kZoneColumns = 0, /* a band of columns; a lone picture or table too */
    kZoneHeader = 1,
    kZoneFooter = 2,
    kZoneTitle = 3,
    kZoneRule = 4     /* a picture thin enough to be a rule             */
};

/* Region.regionKind (also the sub-type byte of an input Region record) */
enum {
    kRegionHorizontalText = 0,
    kRegionVerticalText = 1,
    kRegionTable = 2,
    kRegionPicture = 3
};

/* Para.continuity */
enum {
    kContWhole = 2,     /* begins and ends in this block         */
    kContOpenEnd = 3,   /* begins here, runs on past the block   */
    kContOpenStart = 4, /* runs on from before, ends here        */
    kContOpenBoth = 5   /* runs on from before and past the block */
};

/* Para.alignment */
enum {
    kAlignStart = 0,  /* only the end gap is wide   */
    kAlignEnd = 1,    /* only the start gap is wide */
    kAlignCentre = 2, /* both gaps are wide         */
    kAlignFull = 3    /* neither gap is wide        */
};

/*=====================================================================
 * Records
 *
 * Input records (IodRecord) and output records (UdaNode) share one
 * 32-byte layout. Rectangles are pixels of the page image, origin at the
 * top-left corner, x to the right, y downwards. Fields the host supplies
 * in page, cell, line and character records come back unchanged at the
 * same offsets. Bytes not listed for a type are 0 in the output and not
 * read in the input.
 *===================================================================*/
typedef struct PsRect {
    int32_t left, top, right, bottom;
} PsRect;

/* The input Page record: only type (0) and pageData1..pageData3 (8..15)
 * are read, and a later Page record replaces an earlier one. Its
 * pageWidth, pageHeight and resolution are not read: the parameter
 * block's values are the page's. */
typedef struct UdaPageRec {      /* type kNodePage */
    uint16_t type, reserved;
    uint16_t pageWidth;          /* 4: low 16 bits of the block's pageWidth  */
    uint16_t pageHeight;         /* 6: low 16 bits of the block's pageHeight */
    uint16_t pageData1;          /* 8: host value, carried unchanged          */
    uint16_t pageData2;          /* 10 */
    int32_t pageData3;           /* 12 */
    uint8_t unused[12];          /* 16 */
    int32_t resolution;          /* 28: dots per inch                         */
} UdaPageRec;

typedef struct UdaZoneRec {      /* type kNodeZone */
    uint16_t type, reserved;
    uint16_t zoneKind;           /* 4 */
    uint16_t unused;             /* 6 */
    union {
        PsRect rect;             /* 8: kinds 1..4 */
        struct {
            uint16_t columnCount; /* 8:  kZoneColumns: number of columns    */
            uint16_t columnWidth; /* 10: mean column extent across the band */
            uint16_t columnGap;   /* 12: 16-bit two's complement            */
            /* 14..23: what the column set's rectangle left there, or 0
               for a lone picture or table */
            uint16_t rectRest[5];
        } columns;
    } u;
    uint8_t tail[8];             /* 24 */
} UdaZoneRec;

typedef struct UdaRegionRec {    /* type kNodeRegion */
    uint16_t type, reserved;
    PsRect rect;                 /* 4 */
    uint8_t regionKind;          /* 20 */
    uint8_t unused[11];
} UdaRegionRec;

typedef struct UdaCellRec {      /* type kNodeCell */
    uint16_t type, reserved;
    PsRect rect;                 /* 4: as the input cell record gave it */
    uint8_t cellData;            /* 20: host value, carried unchanged   */
    uint8_t unused[11];
} UdaCellRec;

/* The three distances of a paragraph are in pixels of the straightened
 * page, along the writing direction (x for horizontal, y for vertical
 * text), and 0 unless they are wide: startGap and endGap lie between the
 * paragraph's and its text block's start and end edges and count when
 * they exceed four times the block's mean character size; firstIndent
 * lies between the first line's start and the paragraph's start edge
 * and counts when it exceeds the first line's character size. */
typedef struct UdaParaRec {      /* type kNodePara */
    uint16_t type, reserved;
    uint16_t continuity;         /* 4: kCont* */
    uint16_t alignment;          /* 6: kAlign*, from the two gaps */
    uint16_t startGap;           /* 8: pixels, 0 unless wide */
    uint16_t endGap;             /* 10: pixels, 0 unless wide */
    uint16_t firstIndent;        /* 12: pixels, 0 unless wide */
    uint8_t unused[18];
} UdaParaRec;

typedef struct UdaLineRec {      /* type kNodeLine */
    uint16_t type, reserved;
    uint16_t lineData1;          /* 4: host values, carried unchanged */
    uint16_t lineData2;          /* 6 */
    uint16_t lineData3;          /* 8 */
    uint16_t lineData4;          /* 10 */
    int32_t columnEnd;           /* 12: 1 on the last line of a column */
    uint8_t unused[16];
} UdaLineRec;

typedef struct UdaCharRec {      /* type kNodeChar */
    uint16_t type, reserved;
    uint16_t code;               /* 4: one UTF-16 code unit */
    uint16_t unused;
    PsRect rect;                 /* 8: 0 for a space or a tab */
    uint16_t charData1;          /* 24: host value */
    uint16_t unused2;
    int32_t charData2;           /* 28: host value */
} UdaCharRec;

typedef struct UdaWordRec {      /* type kNodeWord */
    uint16_t type, reserved;
    uint32_t charCount;          /* 4: Char records after this one (>= 1) */
    PsRect rect;                 /* 8: union of their rectangles */
    uint8_t unused[8];
} UdaWordRec;

typedef union UdaNode {
    uint16_t type;
    UdaPageRec page;
    UdaZoneRec zone;
    UdaRegionRec region;
    UdaCellRec cell;
    UdaParaRec para;
    UdaLineRec line;
    UdaCharRec chr;
    UdaWordRec word;
    uint8_t bytes[32];
} UdaNode;

/* The input stream uses the same layout and type codes. */
typedef UdaNode IodRecord;

/*=====================================================================
 * Reading the output
 *
 * Nesting follows from the order and types of the records alone. The
 * output is written in document order, which is the reading order:
 * running headers first, then the body (titles, column sets, lone
 * pictures and tables), running footers last.
 *
 *   Page        record 0, exactly once. Then a Zone or a Region, or
 *               nothing on an empty page.
 *   Zone 1, 2   a header or footer: holds the Regions (text blocks, and
 *               pictures of the header or footer) up to the next Zone.
 *   Zone 3      a title: the next record is its text Region. A title
 *               opens an article, or stands inside a column among the
 *               column's blocks.
 *   Zone 0      a column set: holds the Regions of its columns' blocks
 *               (and titles standing in its columns) up to the next Zone
 *               0, 1, 2 or 4, column after column in reading order; the
 *               last Line of each column has columnEnd 1. A lone picture
 *               or table also gets a Zone 0 of one column (rectRest all
 *               zero), followed by its Region.
 *   Zone 4      a rule: the next record is its picture Region.
 *   Region 0, 1 a text block: holds either Para records, each holding
 *               the Lines up to the next Para, Region, Cell or Zone, or
 *               (titles, blocks of headers, footers and cells) its Lines
 *               directly.
 *   Region 2    a table: holds the Cell records that follow it.
 *   Cell        holds either the one horizontal text Region that
 *               directly follows the Cell record (a cell of two or more
 *               lines), with its Lines, or its Line directly (a cell of
 *               one line), or nothing. A Region anywhere else after a
 *               cell's content is not in the cell: it ends the table.
 *   Region 3    a picture: holds nothing.
 *   Line        holds the Char and Word records up to the next record of
 *               another type; there may be none (a line of a table cell
 *               can come out empty).
 *   Word        holds exactly the charCount Char records after it, all
 *               of its line; a Char outside every word belongs to its
 *               line.
 *
 * So a Region follows the Page, a Zone, a Cell, a Region 2 or 3, or a
 * Line and its content; a Para follows a text Region or a Line and its
 * content; a Line follows a text Region, a Para, a Cell, or another Line
 * and its content; a Cell follows a table Region or the previous Cell and
 * its content; Chars and Words follow a Line or each other.
 *
 * Two things the records cannot tell apart: an empty cell directly
 * followed by a text block outside the table, and a title Zone after a
 * column set's content (the next article's title, or a title in the set's
 * last column). The C++ document model (document.h), which reads the
 * layout tree, places both exactly, and also gives articles and columns.
 *===================================================================*/

/*=====================================================================
 * Parameter block
 *
 * On a 32-bit target this is exactly the 32-byte block of the record
 * format (offsets 0,4,8,12,16,20,24,28,30); on 64-bit targets it has the
 * natural layout of the same fields.
 *===================================================================*/
typedef struct DocStructParams {
    const IodRecord *records; /* in: recordCount consecutive records       */
    int32_t recordCount;      /* in                                        */
    int32_t resolution;       /* in: dots per inch                         */
    int32_t pageWidth;        /* in: pixels                                */
    int32_t pageHeight;       /* in: pixels                                */
    UdaNode *nodes;           /* out: written only when the result is 0     */
    int32_t nodeCount;        /* out: written only when the result is 0     */
    uint16_t mode;            /* in: kModeKeepInputRegions | kModeWordRule  */
    uint16_t reserved;        /* neither read nor written                   */
} DocStructParams;

/*=====================================================================
 * Entry points
 *===================================================================*/

/* Analyse one page.
 *
 * params: the parameter block. The input fields are read once at the
 * start. On kDocOk, nodes receives a buffer of nodeCount records allocated
 * by the library (record 0 is the Page); the host owns it and must release
 * it with SafeFreeNodes(), never with its own allocator. On any other
 * result, nodes and nodeCount keep what they held and nothing has been
 * allocated for the caller.
 *
 * A null params, a null records with a positive recordCount, or a
 * negative recordCount give kDocFailed without touching anything.
 * recordCount 0 analyses an empty page (one Page record comes back).
 *
 * Returns kDocOk, kDocFailed, kDocBadRecordKind or kDocBadNesting; no
 * other value. */
PAGESTRUCT_API int32_t UnderstandDocStruct(DocStructParams *params);

/* Release a buffer that a successful UnderstandDocStruct() stored in
 * nodes. Buffers may be released in any order, each exactly once.
 * Returns 1 for a null address (nothing done), 0 after releasing. */
PAGESTRUCT_API int32_t SafeFreeNodes(UdaNode *nodes);

/*=====================================================================
 * Layout checks
 *===================================================================*/
#ifdef __cplusplus
#define PS_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define PS_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

PS_STATIC_ASSERT(sizeof(PsRect) == 16, "PsRect");
PS_STATIC_ASSERT(sizeof(UdaNode) == 32, "UdaNode");
PS_STATIC_ASSERT(sizeof(UdaPageRec) == 32 && offsetof(UdaPageRec, pageWidth) == 4 &&
                     offsetof(UdaPageRec, pageHeight) == 6 && offsetof(UdaPageRec, pageData1) == 8 &&
                     offsetof(UdaPageRec, pageData2) == 10 && offsetof(UdaPageRec, pageData3) == 12 &&
                     offsetof(UdaPageRec, resolution) == 28,
                 "Page record");
PS_STATIC_ASSERT(sizeof(UdaZoneRec) == 32 && offsetof(UdaZoneRec, zoneKind) == 4 &&
                     offsetof(UdaZoneRec, u.rect) == 8 && offsetof(UdaZoneRec, u.columns.columnCount) == 8 &&
                     offsetof(UdaZoneRec, u.columns.columnWidth) == 10 &&
                     offsetof(UdaZoneRec, u.columns.columnGap) == 12 &&
                     offsetof(UdaZoneRec, u.columns.rectRest) == 14,
                 "Zone record");
PS_STATIC_ASSERT(sizeof(UdaRegionRec) == 32 && offsetof(UdaRegionRec, rect) == 4 &&
                     offsetof(UdaRegionRec, regionKind) == 20,
                 "Region record");
PS_STATIC_ASSERT(sizeof(UdaCellRec) == 32 && offsetof(UdaCellRec, rect) == 4 &&
                     offsetof(UdaCellRec, cellData) == 20,
                 "Cell record");
PS_STATIC_ASSERT(sizeof(UdaParaRec) == 32 && offsetof(UdaParaRec, continuity) == 4 &&
                     offsetof(UdaParaRec, alignment) == 6 && offsetof(UdaParaRec, startGap) == 8 &&
                     offsetof(UdaParaRec, endGap) == 10 && offsetof(UdaParaRec, firstIndent) == 12,
                 "Para record");
PS_STATIC_ASSERT(sizeof(UdaLineRec) == 32 && offsetof(UdaLineRec, lineData1) == 4 &&
                     offsetof(UdaLineRec, lineData2) == 6 && offsetof(UdaLineRec, lineData3) == 8 &&
                     offsetof(UdaLineRec, lineData4) == 10 && offsetof(UdaLineRec, columnEnd) == 12,
                 "Line record");
PS_STATIC_ASSERT(sizeof(UdaCharRec) == 32 && offsetof(UdaCharRec, code) == 4 &&
                     offsetof(UdaCharRec, rect) == 8 && offsetof(UdaCharRec, charData1) == 24 &&
                     offsetof(UdaCharRec, charData2) == 28,
                 "Char record");
PS_STATIC_ASSERT(sizeof(UdaWordRec) == 32 && offsetof(UdaWordRec, charCount) == 4 &&
                     offsetof(UdaWordRec, rect) == 8,
                 "Word record");
#if UINTPTR_MAX == 0xFFFFFFFFu
PS_STATIC_ASSERT(sizeof(DocStructParams) == 32 && offsetof(DocStructParams, records) == 0 &&
                     offsetof(DocStructParams, recordCount) == 4 &&
                     offsetof(DocStructParams, resolution) == 8 &&
                     offsetof(DocStructParams, pageWidth) == 12 &&
                     offsetof(DocStructParams, pageHeight) == 16 && offsetof(DocStructParams, nodes) == 20 &&
                     offsetof(DocStructParams, nodeCount) == 24 && offsetof(DocStructParams, mode) == 28 &&
                     offsetof(DocStructParams, reserved) == 30,
                 "32-bit parameter block");
#else
PS_STATIC_ASSERT(sizeof(DocStructParams) == 40 && offsetof(DocStructParams, records) == 0 &&
                     offsetof(DocStructParams, recordCount) == 8 &&
                     offsetof(DocStructParams, resolution) == 12 &&
                     offsetof(DocStructParams, pageWidth) == 16 &&
                     offsetof(DocStructParams, pageHeight) == 20 && offsetof(DocStructParams, nodes) == 24 &&
                     offsetof(DocStructParams, nodeCount) == 32 && offsetof(DocStructParams, mode) == 36 &&
                     offsetof(DocStructParams, reserved) == 38,
                 "64-bit parameter block");
#endif

#ifdef __cplusplus
}
#endif
#endif /* PAGESTRUCT_PAGESTRUCT_H */
