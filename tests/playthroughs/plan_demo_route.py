#!/usr/bin/env python3
"""Plans a route through the demo world that takes every key and opens every
door, by the game's rules for a step (walls stop, a door needs a key of its
colour slot and uses it up, items are taken, an open north or south edge
leads to the other board's start cell). Prints it in key-script notation.

usage: plan_demo_route.py build/worlds/DEMO.QOR
"""
import sys
from collections import deque

WALLS = {219, 178, 6}
ITEMS = {3, 4, 157, 132}
KEY, DOOR = 159, 8


def slot(colour):
    s = colour & 7
    return 1 if s in (0, 7) else s + 1


def main(path):
    data = open(path, "rb").read()
    exits = data[9:13]  # north, south, east, west
    cells = {}
    for i in range(2714):
        g, fg, bg, marker = data[13 + 4 * i: 17 + 4 * i]
        board = 1 if i < 1357 else 2
        j = i % 1357
        cells[(board, j // 59 + 1, j % 59 + 1)] = [g, fg, bg, marker]
    start = {b: next(k[1:] for k, v in cells.items() if k[0] == b and v[3] == 1) for b in (1, 2)}
    keys = [0] * 9
    board, pos = 1, start[1]
    moves = []
    names = {(-1, 0): "{Up}", (1, 0): "{Down}", (0, -1): "{Left}", (0, 1): "{Right}"}

    def neighbours(b, r, c):
        for (dr, dc), name in names.items():
            nr, nc = r + dr, c + dc
            if nc < 1 or nc > 59:
                continue
            if nr < 1 or nr > 23:
                south = nr > 23
                if not exits[1 if south else 0]:
                    continue
                if cells[(b, 1 if south else 23, nc)][0] in WALLS:
                    continue
                yield name, (3 - b,) + start[3 - b], True
                continue
            yield name, (b, nr, nc), False

    while True:
        seen = {(board,) + pos: None}
        todo = deque([(board,) + pos])
        goal = None
        while todo and goal is None:
            here = todo.popleft()
            for name, there, crossing in neighbours(*here):
                if there in seen:
                    continue
                g, fg, bg, _ = cells[there] if not crossing else (0, 0, 0, 0)
                if g in WALLS:
                    continue
                if g == DOOR and keys[slot(bg)] == 0:
                    continue
                seen[there] = (here, name)
                if g == KEY or g == DOOR:
                    goal = there
                    break
                todo.append(there)
        if goal is None:
            break
        path = []
        at = goal
        while seen[at] is not None:
            prev, name = seen[at]
            path.append((name, at))
            at = prev
        for name, at in reversed(path):
            moves.append(name)
            cell = cells[at]
            if cell[0] == KEY:
                keys[slot(cell[1])] += 1
            elif cell[0] == DOOR:
                keys[slot(cell[2])] -= 1
            if cell[0] in ITEMS or cell[0] in (KEY, DOOR):
                cells[at] = [0, 0, 0, cell[3]]
        board, pos = goal[0], goal[1:]
    left = [k for k, v in cells.items() if v[0] in (KEY, DOOR)]
    if left:
        sys.exit("cannot reach " + str(left))
    print("".join(moves))


main(sys.argv[1])
