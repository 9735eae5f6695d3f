#!/usr/bin/python3
"""A SoundFont (SF2) cut into presets and samples, for the web page, which
fetches only what the notes of a tune need:

  tools/web/split_soundfont.py FONT.sf2 DIR
      writes, for each preset, DIR/BBB-PPP.sf2 (bank BBB, program PPP, three
      digits each): a SoundFont of that preset alone whose sample data is
      left out; DIR/samples/N.bin, the data of each sample (N its place in
      FONT); and DIR/presets.json, which says where each sample's data goes
      in its presets' files and the keys and velocities it sounds for:
        {"BBB-PPP": {"at": where the sample data goes in the file,
                     "size": its bytes,
                     "samples": [[N, its offset in the data,
                                  [key low, key high, velocity low, velocity
                                   high], ...], ...]}, ...}
      A preset's file with the data of the samples its notes sound (zeros
      for the others) is a SoundFont that sounds those notes as FONT does.
  tools/web/split_soundfont.py FONT.sf2 OUT.sf2 BANK:PROGRAM:KEY:VELOCITY...
      writes one SoundFont of the presets of the notes named, with the data
      of the samples those notes sound (zeros for the others): the
      SoundFont the page makes for them, for the native check that it
      sounds as the whole font does.

Each SoundFont written holds its presets with their zones, generators and
modulators as they are, the instruments those use and the samples those
use, each sample's points copied with the 46 points the file keeps on
either side of it (the synthesizer's interpolation reads them). The RIFF
structure is read and written here: no library of Debian's or npm's writes
SoundFonts.
"""
import json
import os
import struct
import sys

GUARD = 46  # points of sample data kept on either side of a sample
GEN_KEY_RANGE = 43
GEN_VELOCITY_RANGE = 44
GEN_INSTRUMENT = 41
GEN_SAMPLE = 53


class FontError(Exception):
    pass


def chunks(data, start, end):
    """(id, start, end) of each chunk in data[start:end]."""
    out = []
    while start + 8 <= end:
        cid, size = struct.unpack_from('<4sI', data, start)
        body = start + 8
        if body + size > end:
            raise FontError(f'the chunk {cid!r} runs past its list')
        out.append((cid, body, body + size))
        start = body + size + (size & 1)
    return out


def records(body, size, fmt):
    if len(body) % size:
        raise FontError(f'a list of {size}-byte records is {len(body)} bytes long')
    return [struct.unpack_from(fmt, body, i) for i in range(0, len(body), size)]


class Font:
    def __init__(self, data):
        if data[:4] != b'RIFF' or data[8:12] != b'sfbk':
            raise FontError('not a SoundFont (no RIFF sfbk)')
        self.info = None
        self.smpl = b''
        self.sm24 = None
        pdta = {}
        for cid, s, e in chunks(data, 12, min(len(data), 8 + struct.unpack_from('<I', data, 4)[0])):
            if cid != b'LIST':
                continue
            kind = data[s:s + 4]
            if kind == b'INFO':
                self.info = data[s - 8:e] + (b'\0' if (e - s) & 1 else b'')
            elif kind == b'sdta':
                for sid, ss, se in chunks(data, s + 4, e):
                    if sid == b'smpl':
                        self.smpl = data[ss:se]
                    elif sid == b'sm24':
                        self.sm24 = data[ss:se]
            elif kind == b'pdta':
                for sid, ss, se in chunks(data, s + 4, e):
                    pdta[sid.decode('latin-1')] = data[ss:se]
        need = ['phdr', 'pbag', 'pmod', 'pgen', 'inst', 'ibag', 'imod', 'igen', 'shdr']
        missing = [n for n in need if n not in pdta]
        if self.info is None or missing:
            raise FontError('it lacks ' + ', '.join(missing or ['INFO']))
        self.phdr = records(pdta['phdr'], 38, '<20sHHHIII')
        self.pbag = records(pdta['pbag'], 4, '<HH')
        self.pmod = pdta['pmod']
        self.pgen = records(pdta['pgen'], 4, '<HH')
        self.inst = records(pdta['inst'], 22, '<20sH')
        self.ibag = records(pdta['ibag'], 4, '<HH')
        self.imod = pdta['imod']
        self.igen = records(pdta['igen'], 4, '<HH')
        self.shdr = records(pdta['shdr'], 46, '<20sIIIIIBbHH')

    def presets(self):
        """{(bank, program): index in phdr} (the terminal record left out)."""
        return {(p[2], p[1]): i for i, p in enumerate(self.phdr[:-1])}

    def zone_ranges(self, bag_list, gen_list, first, last, ref_gen):
        """[(what the zone refers to, [key low, key high, velocity low,
        velocity high])] for the zones bag_list[first:last] with a `ref_gen`
        (a global zone's ranges are not applied: more, never fewer)."""
        out = []
        for b in range(first, last):
            ranges, ref = [0, 127, 0, 127], None
            for oper, amount in gen_list[bag_list[b][0]:bag_list[b + 1][0]]:
                if oper == GEN_KEY_RANGE:
                    ranges[0:2] = [amount & 0xFF, amount >> 8]
                elif oper == GEN_VELOCITY_RANGE:
                    ranges[2:4] = [amount & 0xFF, amount >> 8]
                elif oper == ref_gen:
                    ref = amount
            if ref is not None:
                out.append((ref, ranges))
        return out

    def sample_ranges(self, i):
        """{sample: [[key low, key high, velocity low, velocity high], ...]}:
        which notes of the preset at index `i` sound each sample."""
        out = {}
        for inst, p in self.zone_ranges(self.pbag, self.pgen, self.phdr[i][3], self.phdr[i + 1][3],
                                        GEN_INSTRUMENT):
            if inst + 1 >= len(self.inst):
                continue
            for sample, q in self.zone_ranges(self.ibag, self.igen, self.inst[inst][1],
                                              self.inst[inst + 1][1], GEN_SAMPLE):
                both = [max(p[0], q[0]), min(p[1], q[1]), max(p[2], q[2]), min(p[3], q[3])]
                if both[0] <= both[1] and both[2] <= both[3] and both not in out.get(sample, []):
                    out.setdefault(sample, []).append(both)
        return out

    def subset(self, wanted, keep=lambda sample: True):
        """(the bytes of a SoundFont of the presets at the indexes `wanted`,
        where its sample data starts in them, [(sample, its offset in the
        data, its bytes)]); the data of the samples not `keep` is zeros."""
        wanted = sorted(wanted)
        out_phdr, out_pbag, out_pgen, out_pmod = [], [], [], b''
        inst_map = {}

        def bags(bag_list, gen_list, mod_blob, first, last, ref_gen, ref_map, out_bags, out_gens,
                 out_mod):
            for b in range(first, last):
                g0, m0 = bag_list[b]
                g1, m1 = bag_list[b + 1]
                out_bags.append((len(out_gens), len(out_mod) // 10))
                for oper, amount in gen_list[g0:g1]:
                    if oper == ref_gen:
                        amount = ref_map.setdefault(amount, len(ref_map))
                    out_gens.append((oper, amount))
                out_mod += mod_blob[m0 * 10:m1 * 10]
            return out_mod

        for i in wanted:
            name, program, bank, bag, lib, genre, morph = self.phdr[i]
            out_phdr.append((name, program, bank, len(out_pbag), lib, genre, morph))
            out_pmod = bags(self.pbag, self.pgen, self.pmod, bag, self.phdr[i + 1][3],
                            GEN_INSTRUMENT, inst_map, out_pbag, out_pgen, out_pmod)
        out_phdr.append((b'EOP'.ljust(20, b'\0'), 0, 0, len(out_pbag), 0, 0, 0))
        out_pbag.append((len(out_pgen), len(out_pmod) // 10))
        out_pgen.append((0, 0))

        out_inst, out_ibag, out_igen, out_imod = [], [], [], b''
        sample_map = {}
        for old in sorted(inst_map, key=inst_map.get):
            if old + 1 >= len(self.inst):
                raise FontError(f'a preset names instrument {old}, which is not there')
            out_inst.append((self.inst[old][0], len(out_ibag)))
            out_imod = bags(self.ibag, self.igen, self.imod, self.inst[old][1],
                            self.inst[old + 1][1], GEN_SAMPLE, sample_map, out_ibag, out_igen,
                            out_imod)
        out_inst.append((b'EOI'.ljust(20, b'\0'), len(out_ibag)))
        out_ibag.append((len(out_igen), len(out_imod) // 10))
        out_igen.append((0, 0))

        points = len(self.smpl) // 2
        smpl, sm24, out_shdr, layout = bytearray(), bytearray(), [], []
        for old in sorted(sample_map, key=sample_map.get):
            if old + 1 >= len(self.shdr):
                raise FontError(f'an instrument names sample {old}, which is not there')
            name, start, end, sloop, eloop, rate, pitch, corr, link, kind = self.shdr[old]
            lo, hi = max(0, start - GUARD), min(points, end + GUARD)
            if lo > hi:
                raise FontError(f'sample {old} lies outside the sample data')
            shift = len(smpl) // 2 - lo
            layout.append((old, len(smpl), (hi - lo) * 2))
            kept = keep(old)
            smpl += self.smpl[lo * 2:hi * 2] if kept else bytes((hi - lo) * 2)
            if self.sm24 is not None:
                sm24 += self.sm24[lo:hi] if kept else bytes(hi - lo)
            # A stereo partner left out is no partner.
            link = sample_map.get(link, 0) if (kind & 0x7FFF) in (2, 4, 8) else link
            out_shdr.append((name, start + shift, end + shift, sloop + shift, eloop + shift,
                             rate, pitch, corr, link, kind))
        out_shdr.append((b'EOS'.ljust(20, b'\0'), 0, 0, 0, 0, 0, 0, 0, 0, 0))

        def chunk(cid, body):
            return struct.pack('<4sI', cid, len(body)) + body + (b'\0' if len(body) & 1 else b'')

        def pack(fmt, rows):
            return b''.join(struct.pack(fmt, *r) for r in rows)

        sdta = chunk(b'smpl', bytes(smpl)) + (chunk(b'sm24', bytes(sm24)) if self.sm24 is not None
                                              else b'')
        pdta = b''.join([
            chunk(b'phdr', pack('<20sHHHIII', out_phdr)), chunk(b'pbag', pack('<HH', out_pbag)),
            chunk(b'pmod', out_pmod + bytes(10)), chunk(b'pgen', pack('<HH', out_pgen)),
            chunk(b'inst', pack('<20sH', out_inst)), chunk(b'ibag', pack('<HH', out_ibag)),
            chunk(b'imod', out_imod + bytes(10)), chunk(b'igen', pack('<HH', out_igen)),
            chunk(b'shdr', pack('<20sIIIIIBbHH', out_shdr))])
        body = b'sfbk' + self.info + chunk(b'LIST', b'sdta' + sdta) + chunk(b'LIST', b'pdta' + pdta)
        at = 8 + 4 + len(self.info) + 8 + 4 + 8
        return struct.pack('<4sI', b'RIFF', len(body)) + body, at, layout

    def sample_file(self, sample):
        """The sample data of `sample` as its presets' files hold it."""
        start, end = self.shdr[sample][1], self.shdr[sample][2]
        points = len(self.smpl) // 2
        return self.smpl[max(0, start - GUARD) * 2:min(points, end + GUARD) * 2]


def preset_name(bank, program):
    return f'{bank:03d}-{program:03d}'


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        with open(argv[1], 'rb') as f:
            font = Font(f.read())
        presets = font.presets()
        if len(argv) == 3:
            if font.sm24 is not None:
                raise FontError('its 24-bit samples (sm24) are not cut here')
            os.makedirs(os.path.join(argv[2], 'samples'), exist_ok=True)
            index, samples = {}, set()
            for (bank, program), i in sorted(presets.items()):
                name = preset_name(bank, program)
                data, at, layout = font.subset([i])
                size = sum(n for _, _, n in layout)
                with open(os.path.join(argv[2], name + '.sf2'), 'wb') as f:
                    f.write(data[:at] + data[at + size:])
                ranges = font.sample_ranges(i)
                index[name] = {'at': at, 'size': size, 'samples': [
                    [old, offset, *ranges.get(old, [])] for old, offset, _ in layout]}
                samples.update(old for old, _, _ in layout)
            for old in sorted(samples):
                with open(os.path.join(argv[2], 'samples', f'{old}.bin'), 'wb') as f:
                    f.write(font.sample_file(old))
            with open(os.path.join(argv[2], 'presets.json'), 'w') as f:
                json.dump(index, f, separators=(',', ':'))
            return 0
        notes = {}
        for arg in argv[3:]:
            bank, program, key, velocity = (int(n) for n in arg.split(':'))
            if (bank, program) not in presets:
                raise FontError(f'there is no preset {bank}:{program}')
            notes.setdefault(presets[(bank, program)], []).append((key, velocity))
        sounded = set()
        for i, played in notes.items():
            for sample, ranges in font.sample_ranges(i).items():
                if any(r[0] <= k <= r[1] and r[2] <= v <= r[3] for r in ranges for k, v in played):
                    sounded.add(sample)
        if os.path.abspath(argv[2]) == os.path.abspath(argv[1]):
            raise FontError('the SoundFont written would overwrite the one read')
        with open(argv[2], 'wb') as f:
            data, _, layout = font.subset(list(notes), lambda sample: sample in sounded)
            f.write(data)
        kept = sum(n for old, _, n in layout if old in sounded)
        print(f'{argv[2]}: {len(notes)} presets, {kept} of their {sum(n for _, _, n in layout)} '
              'bytes of sample data sounded')
        return 0
    except (OSError, ValueError, IndexError, struct.error, FontError) as e:
        sys.stderr.write(f'split_soundfont.py: {argv[1]}: {e}\n')
        return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
