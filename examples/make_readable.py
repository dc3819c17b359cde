#!/usr/bin/python3
"""Writes the readable sample pages: real Korean and Japanese text with
numbered paragraphs, so that the reading order can be checked at a glance.

  article.json  horizontal Korean: running header and page number, a title,
                two columns of numbered paragraphs, a footer
  tate.json     vertical Japanese, right to left, in two tiers
"""
import json
import sys

W, H = 2480, 3508
BODY = 40
ADV = BODY + BODY // 10

KOREAN = [
    "1. 이 문서는 두 단으로 짠 가로쓰기 견본이다. 번호를 따라 읽으면 읽는 순서가 맞는지 바로 알 수 있다.",
    "2. 왼쪽 단을 위에서 아래로 다 읽은 뒤에 오른쪽 단의 맨 위로 넘어간다. 머리말과 꼬리말은 본문과 따로 표시된다.",
    "3. 문단마다 첫 줄은 두 글자 들여 쓰고 마지막 줄은 짧게 끝난다. 도구는 이것으로 문단의 경계를 찾는다.",
    "4. 제목은 두 단 위에 가운데로 놓여 있고 본문보다 글자가 크다. 제목과 두 단이 함께 하나의 기사가 된다.",
    "5. 오른쪽 단의 첫 문단이다. 여기까지 순서대로 읽었다면 분석이 단의 구조를 바르게 찾은 것이다.",
    "6. 마지막 문단이다. 아래의 꼬리말에는 발행 정보가 들어 있고 위의 머리말에는 쪽 번호가 있다.",
]
JAPANESE = [
    "一、これは縦書きの見本である。段落の番号を追えば、読む順序が正しいかどうかがすぐに分かる。",
    "二、行は右から左へ進み、上の段を読み終えてから下の段へ移る。",
    "三、各段落の最初の行は一字下げて始まり、最後の行は短く終わる。",
    "四、下の段の最初の段落である。ここまで順に読めたなら、段の構造は正しく見つかっている。",
    "五、最後の段落である。縦書きの頁は日本語や中国語の本で今も広く使われている。",
]

records = []


def region(kind, rect):
    records.append({"type": "Region", "rect": rect, "regionKind": kind})


def hline(x, y, text, size=BODY, span=0):
    """A line from x; with span, justified to end at x + span."""
    records.append({"type": "Line"})
    adv = size + size // 10
    for i, ch in enumerate(text):
        cx = x + (i * (span - size) // (len(text) - 1) if span and len(text) > 1 else i * adv)
        records.append({"type": "Char", "code": ch, "rect": [cx, y, cx + size, y + size]})


def vline(x, y, text, size=BODY, span=0):
    records.append({"type": "Line"})
    adv = size + size // 10
    for i, ch in enumerate(text):
        cy = y + (i * (span - size) // (len(text) - 1) if span and len(text) > 1 else i * adv)
        records.append({"type": "Char", "code": ch, "rect": [x, cy, x + size, cy + size]})


def wrap(text, per_line, indent):
    lines, first = [], True
    while text:
        n = per_line - (indent if first else 0)
        # A break falls on a space, never after one: no line starts or
        # ends with a blank, which would read as an indent or a short line.
        if len(text) > n and " " in text[:n + 1]:
            n = text[:n + 1].rindex(" ")
        lines.append((indent if first else 0, text[:n].rstrip()))
        text = text[n:].lstrip()
        first = False
    return lines


def article():
    global records
    records = [{"type": "Page", "pageData1": 1}]
    head = "한국어 견본 문서 · 제1호"
    region("horizontalText", [200, 150, 200 + len(head) * 31, 178])
    hline(200, 150, head, 28)
    region("horizontalText", [W - 260, 150, W - 200, 178])
    hline(W - 260, 150, "12", 28)
    title = "읽는 순서를 확인하는 견본"
    tw = len(title) * 88
    region("horizontalText", [(W - tw) // 2, 300, (W + tw) // 2, 380])
    hline((W - tw) // 2, 300, title, 80)
    width = (W - 400 - 60) // 2
    per = width // ADV
    cols = [KOREAN[:4], KOREAN[4:]]
    for c, paras in enumerate(cols):
        x0 = 200 + c * (width + 60)
        region("horizontalText", [x0, 460, x0 + width, 3100])
        y = 460
        for p in paras:
            lines = wrap(p, per, 2)
            for k, (indent, text) in enumerate(lines):
                span = width - indent * ADV if k + 1 < len(lines) else 0
                hline(x0 + indent * ADV, y, text, BODY, span)
                y += 60
    foot = "펴낸 곳: 견본 출판사 · 2026년 12월"
    fw = len(foot) * 31
    region("horizontalText", [(W - fw) // 2, H - 200, (W + fw) // 2, H - 172])
    hline((W - fw) // 2, H - 200, foot, 28)
    return {"resolution": 300, "pageWidth": W, "pageHeight": H, "mode": 0, "records": records}


def tate():
    global records
    records = [{"type": "Page", "pageData1": 2}]
    top, bottom, gap = 300, H - 300, 120
    tier = (bottom - top - gap) // 2
    per = tier // ADV
    tiers = [JAPANESE[:3], JAPANESE[3:]]
    for t, paras in enumerate(tiers):
        y0 = top + t * (tier + gap)
        region("verticalText", [200, y0, W - 200, y0 + tier])
        x = W - 200 - BODY
        for p in paras:
            lines = wrap(p, per, 1)
            for k, (indent, text) in enumerate(lines):
                span = tier - indent * ADV if k + 1 < len(lines) else 0
                vline(x, y0 + indent * ADV, text, BODY, span)
                x -= 64
    return {"resolution": 300, "pageWidth": W, "pageHeight": H, "mode": 0, "records": records}


def dump(doc, path):
    with open(path, "w", encoding="utf-8") as f:
        f.write("{\n")
        for k in ("resolution", "pageWidth", "pageHeight", "mode"):
            f.write(f' "{k}": {json.dumps(doc[k])},\n')
        f.write(' "records": [\n')
        f.write(",\n".join("  " + json.dumps(r, ensure_ascii=False) for r in doc["records"]))
        f.write("\n ]\n}\n")


out = sys.argv[1] if len(sys.argv) > 1 else "."
dump(article(), f"{out}/article.json")
dump(tate(), f"{out}/tate.json")
