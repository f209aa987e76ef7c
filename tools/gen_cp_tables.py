# Generates library/foundation/qdUnicode_tables.cpp from Python's codecs.
import sys
cps = [874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257]
out = []
out.append('// The built-in conversion tables of the single-byte Windows code pages.')
out.append('// Entry b is the UTF-16 character of byte b; bytes the code page leaves')
out.append('// undefined map to 0.  Generated once from the codecs of a scripting')
out.append('// language and checked against iconv by the unit tests; not edited by hand.')
out.append('')
out.append('namespace qd {')
out.append('')
out.append('// In the order 874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257.')
out.append('extern const char16_t CodePageCharTables[9][256];')
out.append('const char16_t CodePageCharTables[9][256] = {')
for cp in cps:
    vals = []
    for b in range(256):
        try: vals.append(ord(bytes([b]).decode('cp%d' % cp)))
        except UnicodeDecodeError: vals.append(0)
    out.append('    // %d' % cp)
    out.append('    {')
    for r in range(0, 256, 8):
        out.append('        ' + ' '.join('0x%04X,' % v for v in vals[r:r+8]))
    out.append('    },')
out.append('};')
out.append('')
out.append('}  // namespace qd')
open(sys.argv[1], 'w').write('\n'.join(out) + '\n')
