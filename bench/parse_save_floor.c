/* The floor of every tool that builds the tree: libxml2 parses a file into a tree and saves it, nothing else.
 *   parse_save_floor INPUT OUTPUT
 * Default options (no entity substitution, no network, blanks kept), so that it does the least a DOM tool must. */
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
        return 2;
    }
    xmlDocPtr doc = xmlReadFile(argv[1], NULL, XML_PARSE_NONET);
    if (doc == NULL) {
        fprintf(stderr, "%s: cannot parse\n", argv[1]);
        return 1;
    }
    const int written = xmlSaveFile(argv[2], doc);
    xmlFreeDoc(doc);
    xmlCleanupParser();
    if (written < 0) {
        fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
