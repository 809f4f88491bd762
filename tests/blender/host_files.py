"""lumivex-host's files read back for the add-on's tests in Blender: its OBJ
as faces by group, in the shape's own axes, and its MTL's colours."""


def read_obj(path):
    """{group: [face as its corners' (x, y, z)]}, in the file's order. The OBJ
    is y up, (x, z, -y) of the shape's (x, y, z): the corners come back z up."""
    points, faces, group = [], {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            word = line.split()
            if word and word[0] == "v":
                x, y, z = (float(v) for v in word[1:4])
                points.append((x, -z, y))
            elif word and word[0] == "g":
                group = word[1]
                faces.setdefault(group, [])
            elif word and word[0] == "f":
                faces[group].append([points[int(i) - 1] for i in word[1:]])
    return faces


def read_mtl(path):
    """{material: its Kd as (r, g, b)}."""
    colours, name = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            word = line.split()
            if word and word[0] == "newmtl":
                name = word[1]
            elif word and word[0] == "Kd":
                colours[name] = tuple(float(x) for x in word[1:4])
    return colours
