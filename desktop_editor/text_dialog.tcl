# The text dialog for fixing a word or rewriting a paragraph.
