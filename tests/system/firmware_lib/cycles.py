"""The worst-case cycles of an AVR interrupt handler, counted from its
disassembly (avr-objdump -d) by the instruction set manual's cycle
counts: the functions of the disassembly, the jump in a vector's slot,
and the longest path through a handler.  A core is its table of cycles
and the chip's response to an interrupt; a chip on another core is one
more Core below."""
import re


class Core:
    """The cycles of an AVR core's instructions: `one_cycle` the
    mnemonics of one cycle, `cycles` the others', `branches` the
    conditional branches (one cycle more when taken), `skips` the skip
    instructions (one cycle more for a one-word, two more for a two-word
    instruction skipped); `interrupt_response` the cycles from the flag to
    the vector's first instruction, the sleep's wake-up included, and
    `vector_bytes` the size of a slot of the vector table."""

    def __init__(self, name, one_cycle, cycles, branches, skips,
                 interrupt_response, vector_bytes):
        self.name = name
        self.one_cycle = set(one_cycle.split())
        self.cycles = dict(cycles)
        self.branches = set(branches.split())
        self.skips = set(skips.split())
        self.interrupt_response = interrupt_response
        self.vector_bytes = vector_bytes


# The AVRe core with a 16-bit PC (the ATmega328P), from the AVR instruction
# set manual; the larger count where it gives two for this core (ld with
# pre-decrement, counted in longest_path).  The calls, the returns and the
# jumps through Z are here for their cycles alone: longest_path refuses
# them in a handler, but for the reti that ends it.  The chip's response
# to an interrupt: four cycles to push the return address and clear I,
# four more when it wakes from sleep (the most the instruction in progress
# can add otherwise is three), then the jump in the vector table (counted
# from the table, a slot of two words).
AVRE_ONE_CYCLE = """add adc sub subi sbc sbci and andi or ori eor com neg sbr
    cbr inc dec tst clr ser cp cpc cpi mov movw ldi in out lsl lsr rol ror
    asr swap bset bclr bst bld sec clc sen cln sez clz sei cli ses cls sev
    clv set clt seh clh nop sleep wdr break"""
AVRE_CYCLES = {"adiw": 2, "sbiw": 2, "mul": 2, "muls": 2, "mulsu": 2,
               "fmul": 2, "fmuls": 2, "fmulsu": 2, "rjmp": 2, "ijmp": 2,
               "jmp": 3, "ldd": 2, "lds": 2, "st": 2, "std": 2, "sts": 2,
               "lpm": 3, "push": 2, "pop": 2, "sbi": 2, "cbi": 2}
AVRE_BRANCHES = """brbs brbc breq brne brcs brcc brsh brlo brmi brpl brge
    brlt brhs brhc brts brtc brvs brvc brie brid"""
AVRE_SKIPS = "cpse sbrc sbrs sbic sbis"
AVRE_16_BIT_PC = Core(
    "AVRe, 16-bit PC",
    one_cycle=AVRE_ONE_CYCLE,
    cycles=dict(AVRE_CYCLES, call=4, rcall=3, icall=3, ret=4, reti=4),
    branches=AVRE_BRANCHES,
    skips=AVRE_SKIPS,
    interrupt_response=4 + 4,
    vector_bytes=4)

# The AVRe core with a 22-bit PC (the ATmega2560), from the same manual:
# every instruction that pushes or pops the return address takes one cycle
# more for its third byte (call 5, rcall and icall 4, ret and reti 5), the
# calls and jump through EIND are its own (eicall 4, eijmp 2), and elpm
# reads flash past 64 KiB (3, as lpm).  The chip's response to an
# interrupt, by its datasheet: five cycles to push the three bytes of the
# return address and clear I, five more when it wakes from sleep (the
# most the instruction in progress can add otherwise is four, a call's),
# then the jump in the vector table, again a slot of two words.
AVRE_22_BIT_PC = Core(
    "AVRe, 22-bit PC",
    one_cycle=AVRE_ONE_CYCLE,
    cycles=dict(AVRE_CYCLES, call=5, rcall=4, icall=4, eicall=4, ret=5,
                reti=5, eijmp=2, elpm=3),
    branches=AVRE_BRANCHES,
    skips=AVRE_SKIPS,
    interrupt_response=5 + 5,
    vector_bytes=4)


def functions(disassembly):
    """The functions in `disassembly` (avr-objdump -d): name to a list of
    instructions (address, size in bytes, mnemonic, operands, the address
    its comment names or None); a local label (.L2) starts none."""
    found, current = {}, None
    for line in disassembly.splitlines():
        label = re.match(r"^([0-9a-f]+) <(\S+)>:$", line)
        # avr-gcc 14 (Debian 13) keeps its local labels (.L2) in the ELF,
        # and the assembler's own for numeric labels in inline assembly
        # (L0^A, a control character in the name): they go on inside the
        # function they stand in.
        if label and not re.match(r"\.L|L\d+(\^[AB]|[\x01\x02])",
                                  label.group(2)):
            current = found.setdefault(label.group(2), [])
            continue
        if label:
            continue
        parts = line.split("\t")
        if current is None or len(parts) < 3 \
                or not re.match(r"^\s*[0-9a-f]+:$", parts[0]):
            continue
        target = re.search(r";\s*0x([0-9a-f]+)", line)
        current.append((int(parts[0].strip()[:-1], 16),
                        len(parts[1].split()), parts[2].strip(),
                        parts[3].strip() if len(parts) > 3 else "",
                        int(target.group(1), 16) if target else None))
    return found


def vector_slot(found, vector, core):
    """The one instruction in the slot of interrupt `vector` of the vector
    table in the functions `found`, which must jump to the handler
    __vector_<vector>; and that handler's instructions."""
    slot = [ins for ins in found["__vectors"]
            if ins[0] == vector * core.vector_bytes]
    if len(slot) != 1:
        raise AssertionError("%d instructions at vector %d's slot"
                             % (len(slot), vector))
    handler = found["__vector_%d" % vector]
    if slot[0][4] != handler[0][0]:
        raise AssertionError("vector %d's slot, %s %s, does not jump to its "
                             "handler at %#x" % (vector, slot[0][2],
                                                 slot[0][3], handler[0][0]))
    return slot[0], handler


def longest_path(instructions, core):
    """The most cycles any path through `instructions`, a handler, takes
    on `core` from its first instruction to its reti, included; refuses a
    loop, a call and anything else it cannot count."""
    at = {ins[0]: k for k, ins in enumerate(instructions)}
    memo, open_ = {}, set()

    def cycles_from(k):
        if k in memo:
            return memo[k]
        if k in open_:
            raise AssertionError("a loop in the handler at %#x"
                                 % instructions[k][0])
        if k >= len(instructions):
            raise AssertionError("the handler runs off its end")
        open_.add(k)
        address, _, name, operands, target = instructions[k]
        if name == "reti":
            total = core.cycles[name]
        elif name in ("call", "rcall", "icall", "eicall", "ret", "ijmp",
                      "eijmp"):
            # A call's cycles are its callee's too, and a jump through Z
            # goes where the disassembly does not say.
            raise AssertionError("%s in the handler at %#x"
                                 % (name, address))
        elif name in ("rjmp", "jmp"):
            if target not in at:
                raise AssertionError("a jump out of the handler at %#x"
                                     % address)
            total = core.cycles[name] + cycles_from(at[target])
        elif name in core.branches:
            total = max(1 + cycles_from(k + 1),
                        2 + cycles_from(at[target]))
        elif name in core.skips:
            skipped = instructions[k + 1][1]
            total = max(1 + cycles_from(k + 1),
                        (2 if skipped == 2 else 3) + cycles_from(k + 2))
        elif name == "ld":
            total = (3 if operands.split(",")[1].strip().startswith("-")
                     else 2) + cycles_from(k + 1)
        elif name in core.cycles:
            total = core.cycles[name] + cycles_from(k + 1)
        elif name in core.one_cycle:
            total = 1 + cycles_from(k + 1)
        else:
            raise AssertionError("no cycle count for %r at %#x"
                                 % (name, address))
        open_.discard(k)
        memo[k] = total
        return total

    return cycles_from(0)


def worst_case(disassembly, vector, core):
    """The most cycles from interrupt `vector`'s flag to the end of its
    handler's reti in `disassembly`: the chip's response, the jump in the
    vector's slot and the longest path through the handler."""
    slot, handler = vector_slot(functions(disassembly), vector, core)
    return core.interrupt_response + core.cycles[slot[2]] \
        + longest_path(handler, core)
