# The hand-signature dialog: Draw and Type.
