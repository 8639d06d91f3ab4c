#!/usr/bin/python3
"""Renders one template of a project:
    jinja.py [--autoescape] [--template-folder=DIR] [--data=FILE] [--] PROJECT_FOLDER TEMPLATE

TEMPLATE is relative to PROJECT_FOLDER. extends and include look in DIR (relative to the
project) and then in PROJECT_FOLDER; without DIR, in PROJECT_FOLDER alone. FILE (relative to the
project) holds a JSON object whose members the template sees as variables. Neither may lead
outside the project. Everything after "--" is a path, whatever it looks like.
The rendered text goes to standard output; a failure prints its cause and exits with 1.
"""
import json
import os
import sys

USAGE = ("Usage: jinja.py [--autoescape] [--template-folder=DIR] [--data=FILE] [--] "
         "PROJECT_FOLDER TEMPLATE\n")
VALUED = ("--template-folder=", "--data=")


def parse_options(options):
    """{"autoescape", "template-folder", "data"}, or None for an option not understood."""
    parsed = {"autoescape": False, "template-folder": "", "data": ""}
    for option in options:
        if option == "--autoescape":
            parsed["autoescape"] = True
        elif option.startswith(VALUED):
            name, value = option[2:].split("=", 1)
            parsed[name] = value
        else:
            return None
    return parsed


def parse(args):
    """(options, paths), or None for a command line that is not understood."""
    if "--" in args:
        split = args.index("--")
        options, paths = args[:split], args[split + 1:]
    else:
        # Without "--" every argument that looks like an option is one.
        options = [arg for arg in args if arg.startswith("--")]
        paths = [arg for arg in args if not arg.startswith("--")]
    parsed = parse_options(options)
    return None if parsed is None else (parsed, paths)


def inside(folder, relative):
    """The absolute path of relative below folder, or None when it leads outside."""
    root = os.path.realpath(folder)
    path = os.path.realpath(os.path.join(root, relative))
    return path if path == root or path.startswith(root + os.sep) else None


def main(argv):
    parsed = parse(argv[1:])
    if parsed is None or len(parsed[1]) != 2:
        sys.stderr.write(USAGE)
        return 64
    options, (folder, template) = parsed
    try:
        import jinja2
    except ImportError:
        sys.stderr.write("Jinja2 is not installed for %s: install the Debian package "
                         "python3-jinja2.\n" % sys.executable)
        return 69
    search = [folder]
    if options["template-folder"]:
        templates = inside(folder, options["template-folder"])
        if templates is None or os.path.isabs(options["template-folder"]):
            sys.stderr.write("The template folder %s lies outside the project.\n"
                             % options["template-folder"])
            return 1
        search.insert(0, templates)
    context = {}
    if options["data"]:
        data = inside(folder, options["data"])
        if data is None or os.path.isabs(options["data"]):
            sys.stderr.write("The data file %s lies outside the project.\n" % options["data"])
            return 1
        try:
            with open(data, encoding="utf-8") as stream:
                context = json.load(stream)
        except (OSError, ValueError) as error:
            sys.stderr.write("Cannot read the data file %s: %s\n" % (options["data"], error))
            return 1
        if not isinstance(context, dict):
            sys.stderr.write("The data file %s does not hold a JSON object.\n" % options["data"])
            return 1
    environment = jinja2.Environment(loader=jinja2.FileSystemLoader(search),
                                     autoescape=options["autoescape"])
    try:
        text = environment.get_template(template).render(**context)
    except jinja2.TemplateSyntaxError as error:
        sys.stderr.write("%s: %s (line %s)\n" % (error.filename or error.name or template,
                                                 error.message, error.lineno))
        return 1
    except jinja2.TemplateNotFound as error:
        sys.stderr.write("Template not found: %s\n" % error.name)
        return 1
    except Exception as error:  # a template may raise anything while rendering
        sys.stderr.write("%s: %s\n" % (type(error).__name__, error))
        return 1
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
