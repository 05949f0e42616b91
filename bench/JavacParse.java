// java JavacParse.java LIST ACCEPTED: javac's own parser (JavacTask.parse(),
// no attribution) over every file named in LIST, in batches, on the JDK the
// command runs on. Writes the files it parses without an error to ACCEPTED and
// prints "javac_files", "javac_accepted" and "javac_seconds" (the second of
// two passes over the same files, the first warming the JIT up).
import com.sun.source.util.JavacTask;
import java.io.File;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import javax.tools.Diagnostic;
import javax.tools.DiagnosticCollector;
import javax.tools.JavaCompiler;
import javax.tools.JavaFileObject;
import javax.tools.StandardJavaFileManager;
import javax.tools.ToolProvider;

public class JavacParse {
    private static final int BATCH = 400;

    public static void main(String[] args) throws Exception {
        List<String> files = new ArrayList<>();
        for (String line : Files.readAllLines(Path.of(args[0]), StandardCharsets.UTF_8))
            if (!line.isEmpty()) files.add(line);
        JavaCompiler compiler = ToolProvider.getSystemJavaCompiler();
        Set<String> rejected = parseAll(compiler, files);
        long start = System.nanoTime();
        parseAll(compiler, files);
        double seconds = (System.nanoTime() - start) / 1e9;
        try (PrintWriter out = new PrintWriter(args[1], StandardCharsets.UTF_8)) {
            for (String file : files)
                if (!rejected.contains(new File(file).getAbsolutePath())) out.println(file);
        }
        System.out.printf("javac_files %d%njavac_accepted %d%njavac_seconds %.3f%n", files.size(),
                files.size() - rejected.size(), seconds);
    }

    // The files of the list whose parse reports an error.
    private static Set<String> parseAll(JavaCompiler compiler, List<String> files) throws Exception {
        Set<String> rejected = new HashSet<>();
        for (int first = 0; first < files.size(); first += BATCH) {
            List<File> batch = new ArrayList<>();
            for (String file : files.subList(first, Math.min(files.size(), first + BATCH))) batch.add(new File(file));
            DiagnosticCollector<JavaFileObject> diagnostics = new DiagnosticCollector<>();
            try (StandardJavaFileManager manager =
                         compiler.getStandardFileManager(diagnostics, null, StandardCharsets.UTF_8)) {
                Iterable<? extends JavaFileObject> units = manager.getJavaFileObjectsFromFiles(batch);
                JavacTask task = (JavacTask) compiler.getTask(null, manager, diagnostics,
                        List.of("-proc:none", "-XDshould-stop.at=PARSE"), null, units);
                task.parse();
            }
            for (Diagnostic<? extends JavaFileObject> d : diagnostics.getDiagnostics())
                if (d.getKind() == Diagnostic.Kind.ERROR && d.getSource() != null)
                    rejected.add(Path.of(d.getSource().toUri()).toString());
        }
        return rejected;
    }
}
