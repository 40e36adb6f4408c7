# The canvas tools: rubber bands and the pen preview, the context menu, and the questions
# they ask.
